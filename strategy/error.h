// The strategy module's own failures.
#pragma once

#include <stdexcept>

namespace halvorn {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace halvorn
