// The one reading of integers and numbers written as text.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "host/numbers.hpp"

namespace grade {
namespace {

// Sends each text of the table through ParseInteger, ParseNumber and SplitDecimal. A row with a
// number but no integer marks text that only the wider reading accepts, such as "5." or "1e3":
// both have whole values, yet a point or an exponent rules out the integer reading.
TEST(Numbers, IntegersAndNumbersReadAlike) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto no_int = std::optional<std::int64_t>();
  constexpr auto no_number = std::optional<double>();
  struct Case {
    std::string text;
    std::optional<std::int64_t> integer;
    std::optional<double> number;
  };
  // 9223372036854775807 has no exact double and rounds to 2^63, so the rows on either side of the
  // 64-bit limit expect the same number and differ only in the integer column.
  const Case cases[] = {
      {"0", 0, 0.0},
      {"42", 42, 42.0},
      {"+7", 7, 7.0},
      {"-7", -7, -7.0},
      {"007", 7, 7.0},
      {"9223372036854775807", kMax, 9223372036854775807.0},
      {"-9223372036854775808", kMin, -9223372036854775808.0},
      {"9223372036854775808", no_int, 9223372036854775808.0},  // past 64 bits: still a number
      {"85.5", no_int, 85.5},
      {".5", no_int, 0.5},
      {"5.", no_int, 5.0},
      {"-2.5E-2", no_int, -0.025},
      {"1e3", no_int, 1000.0},
      {"1e+3", no_int, 1000.0},
      {"1e400", no_int, no_number},  // no finite double
      {"", no_int, no_number},
      {"+", no_int, no_number},
      {"-", no_int, no_number},
      {".", no_int, no_number},
      {"+-1", no_int, no_number},
      {"--1", no_int, no_number},
      {" 1", no_int, no_number},  // nothing may surround a number
      {"1 ", no_int, no_number},
      {"1e", no_int, no_number},
      {"1e+", no_int, no_number},
      {"1.2.3", no_int, no_number},
      {"0x10", no_int, no_number},
      {"1_000", no_int, no_number},
      {"inf", no_int, no_number},
      {"-infinity", no_int, no_number},
      {"nan", no_int, no_number},
      {"８", no_int, no_number},  // a full-width digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(ParseInteger(c.text), c.integer);
    // Compared exactly, with no tolerance: "-2.5E-2" must round to the same double as the literal
    // -0.025.
    EXPECT_EQ(ParseNumber(c.text), c.number);
    // Every number text splits, and every split text is a number unless its value is out of range.
    if (c.number) {
      EXPECT_TRUE(SplitDecimal(c.text));
    } else if (c.text != "1e400") {
      EXPECT_FALSE(SplitDecimal(c.text));
    }
  }
}

TEST(Numbers, SplitKeepsEveryDigit) {
  // The parts are text, not values: the zeros that lead 0012 and 0005 and those that end 3400 must
  // all come back, while both signs move into flags.
  auto parts = SplitDecimal("-0012.3400e-0005");
  ASSERT_TRUE(parts);
  EXPECT_TRUE(parts->negative);
  EXPECT_EQ(parts->integer, "0012");
  EXPECT_EQ(parts->fraction, "3400");
  EXPECT_TRUE(parts->exponent_negative);
  EXPECT_EQ(parts->exponent, "0005");
  // A leading plus is accepted and leaves the flag false, and the digits may begin right at the
  // point.
  parts = SplitDecimal("+.5");
  ASSERT_TRUE(parts);
  EXPECT_FALSE(parts->negative);
  EXPECT_EQ(parts->integer, "");
  EXPECT_EQ(parts->fraction, "5");
  EXPECT_EQ(parts->exponent, "");
}

}  // namespace
}  // namespace grade
