// Exact decimal arithmetic on number texts: totals of item scores and the comparison of scores with their
// ranges, where 8.1 + 9.2 is 17.3 and never a binary neighbour.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace grade {

class DecimalSum {
 public:
  // Adds a decimal text: optional sign, digits with an optional fraction, an optional exponent ("-8.5",
  // "17", ".5", "1e3"). Anything else, or a number too long to hold exactly, adds nothing: false.
  bool Add(std::string_view text);
  void Add(const DecimalSum& other);
  // The value of a text as Add reads it.
  static std::optional<DecimalSum> Of(std::string_view text);
  // -1, 0 or 1 as this value is below, equal to or above the other.
  int Compare(const DecimalSum& other) const;
  // Digits after the point, trailing zeros not counted ("8.50" has 1).
  std::size_t Decimals() const { return scale_; }
  // Canonical decimal: no exponent, no trailing fraction zeros, "0" for zero ("18", "17.3", "-0.5").
  std::string Text() const;

 private:
  void Add(bool negative, const std::string& digits, std::size_t scale);
  bool IsZero() const;

  bool negative_ = false;
  std::string digits_ = "0";  // magnitude, most significant first, scale_ of them after the point
  std::size_t scale_ = 0;
};

}  // namespace grade
