#include "strategy/error.h"

namespace halvorn {

Error::Error(const std::string& what) : std::runtime_error(what) {}
Error::Error(const char* what) : std::runtime_error(what) {}
// Defined here, so that the type information and the virtual table live in the module alone.
Error::~Error() = default;

}  // namespace halvorn
