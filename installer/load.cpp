// Runs the installer when the module is loaded, on the loading thread, before the load
// returns.
#include "installer/install.h"

#if defined(_WIN32)
#include <windows.h>

// The run happens while the loader holds its lock, so it starts no thread and loads no DLL:
// it only reads and writes files and prints. The module is then pinned, so that it stays in
// the process and a later load finds the run done; a base path that cannot be worked out
// fails the load.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  if (!halvorn::installer::run_installer_once()) return FALSE;
  HMODULE pinned = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(module), &pinned);
  return TRUE;
}
#else
// The module is linked with -z nodelete, so an unload and a new load of the same file in one
// process find the flag of run_installer_once already set. A constructor cannot make the load
// fail; a folder that cannot be worked out is reported and nothing is edited.
namespace {
__attribute__((constructor)) void run_installer_at_load() {
  halvorn::installer::run_installer_once();
}
}  // namespace
#endif
