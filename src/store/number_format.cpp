#include "store/number_format.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace grade::store {

namespace {

// Past this many decimals every double is already exact, so more digits change nothing.
constexpr int kMaxDigits = 1100;

// A decimal number text (an optional sign, digits, point, exponent); anything else, and anything that
// does not fit a finite double, is no number.
std::optional<double> ParseNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int> ParseDigits(std::string_view text) {
  if (text.empty()) return 0;
  long long digits = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    digits = std::min<long long>(digits * 10 + (c - '0'), kMaxDigits);
  }
  return static_cast<int>(digits);
}

std::string Shortest(double x) {
  if (x == 0) return "0";
  const double magnitude = std::fabs(x);
  const auto format =
      magnitude >= 1e-4 && magnitude < 1e21 ? std::chars_format::fixed : std::chars_format::scientific;
  std::array<char, 64> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), x, format);
  return ec == std::errc() ? std::string(buf.data(), end) : std::string("0");
}

}  // namespace

std::string FormatNumber(std::string_view value, std::string_view round_num) {
  const double x = ParseNumber(value).value_or(0);
  const auto digits = ParseDigits(round_num);
  if (!digits) return "0";
  // Fixed notation with exactly `digits` decimals, rounded from the exact binary value: 309 integer
  // digits at most, a sign and a point.
  std::array<char, 320 + kMaxDigits> fixed;
  auto [end, ec] = std::to_chars(fixed.data(), fixed.data() + fixed.size(), x, std::chars_format::fixed, *digits);
  if (ec != std::errc()) return "0";
  return Shortest(ParseNumber(std::string_view(fixed.data(), end - fixed.data())).value_or(0));
}

}  // namespace grade::store
