/*
 * Cuts number text into views or converts it through std::from_chars, and treats anything left
 * over as a failure. SplitDecimal sets the accepted grammar by taking sign, digits, point and
 * exponent off the front in turn; ParseNumber runs it first as a filter and then converts the same
 * text. Integers take a separate path through ParseInteger.
 */
#include "host/numbers.hpp"

#include <charconv>
#include <cmath>

namespace grade {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The run of digits at the front of text, removed from it.
std::string_view TakeDigits(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  auto digits = text.substr(0, n);
  text.remove_prefix(n);
  return digits;
}

// Removes a leading sign; true when it was "-".
bool TakeSign(std::string_view& text) {
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
  const bool negative = text.front() == '-';
  text.remove_prefix(1);
  return negative;
}

}  // namespace

std::optional<std::int64_t> ParseInteger(std::string_view text) {
  // from_chars takes "-" but not "+"; a "+" must not open a second sign.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stopping early is a failure too: "12a" converts to 12 but leaves end at the "a". A value
  // beyond 64 bits sets ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The parts are views into text, so its characters must outlive them. "-12.50e+3" gives negative,
// "12", "50" and exponent "3".
std::optional<DecimalText> SplitDecimal(std::string_view text) {
  DecimalText parts;
  parts.negative = TakeSign(text);
  parts.integer = TakeDigits(text);
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    parts.fraction = TakeDigits(text);
  }
  if (parts.integer.empty() && parts.fraction.empty()) return std::nullopt;
  if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
    text.remove_prefix(1);
    parts.exponent_negative = TakeSign(text);
    parts.exponent = TakeDigits(text);
    if (parts.exponent.empty()) return std::nullopt;
  }
  if (!text.empty()) return std::nullopt;
  return parts;
}

std::optional<double> ParseNumber(std::string_view text) {
  // from_chars would also take "inf" and "nan"; the split rejects them, and empty text, so front()
  // below has a character to read.
  if (!SplitDecimal(text)) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);  // from_chars reads no "+"
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace grade
