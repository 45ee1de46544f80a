#include "store/number_format.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "host/numbers.hpp"

namespace grade::store {

namespace {

// Past this many decimals every double is already exact, so more digits change nothing.
constexpr int kMaxDigits = 1100;

// The number of decimals: empty text is none; otherwise digits only (no sign), however many.
std::optional<int> ParseDigits(std::string_view text) {
  if (text.empty()) return 0;
  if (text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  auto digits = ParseInteger(text);  // no value: too many for 64 bits, and far more than enough
  return static_cast<int>(std::min<std::int64_t>(digits.value_or(kMaxDigits), kMaxDigits));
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
