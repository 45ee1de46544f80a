// How totals and scores are shown.
#pragma once

#include <string>
#include <string_view>

namespace grade::store {

// value read as a decimal number (0 when it is none), rounded to round_num digits after the point
// (correctly from the exact double, exact ties to even; empty round_num is 0 digits), then written in
// its shortest form: no trailing zeros or point, an exponent only outside 0.0001 <= |x| < 1e21.
// A round_num that is not a decimal integer gives "0".
std::string FormatNumber(std::string_view value, std::string_view round_num);

}  // namespace grade::store
