// The one reading of numbers written as text: request parameters, stored scores, settings. Nothing may
// surround a number, not even white space.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace grade {

// A decimal integer: an optional sign ("+" or "-") and digits, within 64 bits.
std::optional<std::int64_t> ParseInteger(std::string_view text);

// A decimal number as written: an optional sign, digits with an optional point and fraction (one digit
// at least, on either side of the point: "5", ".5", "5."), then an optional exponent ("e" or "E", an
// optional sign, digits). Its parts, for a reader that keeps every digit.
struct DecimalText {
  bool negative = false;
  std::string_view integer;   // the digits before the point
  std::string_view fraction;  // the digits after it
  bool exponent_negative = false;
  std::string_view exponent;  // its digits; empty without an exponent
};
std::optional<DecimalText> SplitDecimal(std::string_view text);

// A decimal number text (as SplitDecimal reads it) whose value is a finite double.
std::optional<double> ParseNumber(std::string_view text);

}  // namespace grade
