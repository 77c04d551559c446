// Runs the installer when the module is loaded, on the loading thread, before the load
// returns.
#include "installer/install.h"

#if defined(_WIN32)
// On Windows the run belongs in DllMain on DLL_PROCESS_ATTACH: call run_installer_once(), pin
// the module (GetModuleHandleExW with GET_MODULE_HANDLE_EX_FLAG_PIN) so that a later load in
// the same process does not run it again, and return FALSE when it returns false, which makes
// the load fail.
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
