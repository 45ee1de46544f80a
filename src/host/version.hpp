// The program's version: the one number of the build, shown at start, by --version, in the page data and
// in the API document.
#pragma once

#include <string_view>

namespace grade {

std::string_view ProgramVersion();

}  // namespace grade
