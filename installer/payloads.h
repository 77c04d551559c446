// The host lines after which the installer puts its four texts (code1 to code4 of the public
// header). Each is searched for as an exact substring of a line of the host's file, spaces
// included.
#pragma once

namespace halvorn::installer {

// In index.html: the option line of the strategy drop-down after which the new entry goes.
extern const char kStrategyOptionAnchor[];
// In index.html: the lucky-number input, indented by 40 spaces; the line after it closes the
// element that holds it.
extern const char kLuckyNumberInputAnchor[];
// In scripts.js: the call of another strategy's toggle function.
extern const char kOtherToggleCallAnchor[];
// In scripts.js: a line in the else branch of the host's toggle function, followed by the
// three lines that close that branch, its listener and the function.
extern const char kLuckyNumberResetAnchor[];

}  // namespace halvorn::installer
