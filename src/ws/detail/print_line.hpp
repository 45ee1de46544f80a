#pragma once

#include <string_view>

namespace grade::ws::detail {

// One diagnostic line on standard output, written as one unit so lines of different threads never mix.
void PrintLine(std::string_view text);

}  // namespace grade::ws::detail
