#pragma once

#include <string>
#include <string_view>

namespace grade::ws::detail {

// An incoming text as it is matched: each CR LF becomes one space, then leading and trailing white
// space (ASCII and the Unicode spaces) is removed.
std::string NormaliseText(std::string_view raw);

}  // namespace grade::ws::detail
