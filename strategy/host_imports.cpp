// Links the module to each of the host's libraries, so that loading the module fails when one
// of them is missing. The Windows linker imports a DLL only for what the module refers to, and
// nothing of `Percentages` is ever called; this function refers to one operation of each host
// library. It is never called, so loading the module still runs none of its code.
#include "host/live_graph.h"
#include "host/percentages.h"
#include "host/rotamor.h"

namespace halvorn {
namespace {

[[gnu::used]] const void* host_imports(int which) {
  switch (which) {
    case 0: return reinterpret_cast<const void*>(&rotamor::bot);
    case 1: return reinterpret_cast<const void*>(&live_graph::make_live_graph);
    default: return reinterpret_cast<const void*>(&percentages_version);
  }
}

}  // namespace
}  // namespace halvorn
