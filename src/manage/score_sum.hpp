// Totals of corrected item scores, summed exactly in decimal: 8.1 + 9.2 is 17.3, never a binary neighbour.
#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace grade::manage {

class DecimalSum {
 public:
  // Adds a decimal text: optional sign, digits with an optional fraction, an optional exponent ("-8.5",
  // "17", ".5", "1e3"). Anything else, or a number too long to hold exactly, adds nothing: false.
  bool Add(std::string_view text);
  // Canonical decimal: no exponent, no trailing fraction zeros, "0" for zero ("18", "17.3", "-0.5").
  std::string Text() const;

 private:
  bool negative_ = false;
  std::string digits_ = "0";  // magnitude, most significant first, scale_ of them after the point
  std::size_t scale_ = 0;
};

// An item score as it is stored: a string's content, a number in its shortest plain decimal form (8.50 reads
// "8.5", 1e3 reads "1000"), "true"/"false", empty text for null, an object or array as its JSON text.
std::string ItemScoreText(const boost::json::value& value);

// What an item score adds to the total: numbers and numeric strings their decimal value, true 1, anything
// else nothing.
void AddItemScore(DecimalSum& total, const boost::json::value& value);

}  // namespace grade::manage
