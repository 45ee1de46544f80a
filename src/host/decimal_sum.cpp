#include "host/decimal_sum.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "host/numbers.hpp"

namespace grade {

namespace {

// Far beyond any score, yet small enough that no request can make the sum expensive.
constexpr std::size_t kMaxDigits = 400;

struct Decimal {
  bool negative = false;
  std::string digits;  // magnitude without leading zeros beyond one, scale of them after the point
  std::size_t scale = 0;
};

bool Parse(std::string_view text, Decimal& out) {
  auto parts = SplitDecimal(text);
  if (!parts || parts->integer.size() + parts->fraction.size() > kMaxDigits) return false;
  out.negative = parts->negative;
  std::string digits = std::string(parts->integer).append(parts->fraction);
  const std::size_t fraction = parts->fraction.size();
  long exponent = 0;
  for (char c : parts->exponent) {
    exponent = exponent * 10 + (c - '0');
    if (exponent > static_cast<long>(kMaxDigits)) return false;
  }
  if (parts->exponent_negative) exponent = -exponent;
  // Fold the exponent into the scale: a positive one appends zeros, a negative one widens the fraction.
  long scale = static_cast<long>(fraction) - exponent;
  if (scale < 0) {
    digits.append(static_cast<std::size_t>(-scale), '0');
    scale = 0;
  }
  if (digits.size() > kMaxDigits || scale > static_cast<long>(kMaxDigits)) return false;
  // At least one integer digit, so that every magnitude below has one ("5e-3" is 0.005).
  const auto width = static_cast<std::size_t>(scale) + 1;
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  out.digits = std::move(digits);
  out.scale = static_cast<std::size_t>(scale);
  return true;
}

// Both magnitudes to the same scale and length.
void Align(std::string& a, std::size_t& scale_a, std::string& b, std::size_t& scale_b) {
  if (scale_a < scale_b) a.append(scale_b - scale_a, '0'), scale_a = scale_b;
  if (scale_b < scale_a) b.append(scale_a - scale_b, '0'), scale_b = scale_a;
  const std::size_t width = std::max(a.size(), b.size());
  a.insert(0, width - a.size(), '0');
  b.insert(0, width - b.size(), '0');
}

std::string AddMagnitudes(const std::string& a, const std::string& b) {
  std::string out(a.size() + 1, '0');
  int carry = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::size_t i = a.size() - 1 - k;
    const int d = (a[i] - '0') + (b[i] - '0') + carry;
    out[out.size() - 1 - k] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  out[0] = static_cast<char>('0' + carry);
  return out;
}

// a - b for a >= b.
std::string SubtractMagnitudes(const std::string& a, const std::string& b) {
  std::string out(a.size(), '0');
  int borrow = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::size_t i = a.size() - 1 - k;
    int d = (a[i] - '0') - (b[i] - '0') - borrow;
    borrow = d < 0;
    if (borrow) d += 10;
    out[i] = static_cast<char>('0' + d);
  }
  return out;
}

// Drops leading integer zeros and trailing fraction zeros.
void Normalise(std::string& digits, std::size_t& scale) {
  while (scale > 0 && digits.back() == '0') digits.pop_back(), --scale;
  const std::size_t integer = digits.size() - scale;
  std::size_t lead = 0;
  while (lead + 1 < integer && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
}

}  // namespace

bool DecimalSum::Add(std::string_view text) {
  Decimal value;
  if (!Parse(text, value)) return false;
  Add(value.negative, value.digits, value.scale);
  return true;
}

void DecimalSum::Add(const DecimalSum& other) { Add(other.negative_, other.digits_, other.scale_); }

void DecimalSum::Add(bool negative, const std::string& digits, std::size_t scale) {
  std::string a = digits_, b = digits;
  std::size_t scale_a = scale_, scale_b = scale;
  Align(a, scale_a, b, scale_b);
  if (negative_ == negative) {
    digits_ = AddMagnitudes(a, b);
  } else if (a >= b) {  // equal widths: text order is numeric order
    digits_ = SubtractMagnitudes(a, b);
  } else {
    digits_ = SubtractMagnitudes(b, a);
    negative_ = negative;
  }
  scale_ = scale_a;
  Normalise(digits_, scale_);
  if (IsZero()) negative_ = false;  // no "-0"
}

bool DecimalSum::IsZero() const { return digits_.find_first_not_of('0') == std::string::npos; }

std::optional<DecimalSum> DecimalSum::Of(std::string_view text) {
  DecimalSum value;
  if (!value.Add(text)) return std::nullopt;
  return value;
}

int DecimalSum::Compare(const DecimalSum& other) const {
  DecimalSum difference = *this;
  difference.Add(!other.negative_, other.digits_, other.scale_);
  if (difference.IsZero()) return 0;
  return difference.negative_ ? -1 : 1;
}

std::string DecimalSum::Text() const {
  std::string out = negative_ ? "-" : "";
  const std::size_t integer = digits_.size() - scale_;
  out += digits_.substr(0, integer);
  if (scale_ > 0) {
    out += '.';
    out.append(digits_, integer);
  }
  return out;
}

}  // namespace grade
