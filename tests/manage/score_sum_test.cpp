// Exact decimal totals of corrected item scores.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>
#include <vector>

#include "manage/score_sum.hpp"

namespace grade::manage {
namespace {

// Sends decimal texts and JSON scores through DecimalSum and compares the total as text. One test
// calls Add directly; the other pairs ItemScoreText, the text form of a score, with AddItemScore,
// the amount it counts for. The two may differ: the JSON string "x" keeps its text but adds 0.
TEST(DecimalSum, AddsExactly) {
  struct Case {
    const char* name;
    std::vector<const char*> texts;
    const char* total;
  };
  // Ten times 0.1 in binary doubles gives 0.9999999999999999, so the "1" needs decimal arithmetic.
  // The 20-digit case exceeds 64-bit integers.
  const Case cases[] = {
      {"nothing", {}, "0"},
      {"halves", {"8.5", "9.5"}, "18"},
      {"tenths without artefacts", {"8.1", "9.2"}, "17.3"},
      {"many tenths", {"0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1", "0.1"}, "1"},
      {"negative result", {"1.25", "-3"}, "-1.75"},
      {"back to zero", {"-0.5", "0.5"}, "0"},
      {"leading and trailing zeros", {"007.500", "+.5", "3."}, "11"},
      {"exponents", {"1e3", "2.5E-2", "5e-3"}, "1000.03"},
      {"large", {"99999999999999999999", "1"}, "100000000000000000000"},
      {"not numbers add nothing", {"abc", "", "-", ".", "1e", "1e+", " 3", "3 ", "0x10", "inf", "1.2.3", "1e9999"},
       "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecimalSum sum;
    for (const char* text : c.texts) sum.Add(text);
    EXPECT_EQ(sum.Text(), c.total);
  }
  // A refused text returns false and leaves the total alone: after "8,5" it is still 8.5.
  DecimalSum sum;
  EXPECT_TRUE(sum.Add("8.5"));
  EXPECT_FALSE(sum.Add("8,5"));
  EXPECT_EQ(sum.Text(), "8.5");
}

TEST(DecimalSum, ItemScoresAsStoredAndCounted) {
  struct Case {
    const char* json;
    const char* text;
    const char* counts;
  };
  // Columns are input, stored text and counted amount. true counts as 1, while null has an empty
  // text and counts as 0.
  const Case cases[] = {
      {"8.50", "8.5", "8.5"},           {"85", "85", "85"},         {"-3", "-3", "-3"},
      {"1e3", "1000", "1000"},          {"0.1", "0.1", "0.1"},      {"1e-7", "0.0000001", "0.0000001"},
      {"18446744073709551615", "18446744073709551615", "18446744073709551615"},
      {R"("8.5")", "8.5", "8.5"},       {R"("x")", "x", "0"},       {"true", "true", "1"},
      {"false", "false", "0"},          {"null", "", "0"},          {R"({"a":[1,"<"]})", R"({"a":[1,"\u003c"]})", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto value = boost::json::parse(c.json);
    EXPECT_EQ(ItemScoreText(value), c.text);
    DecimalSum sum;
    AddItemScore(sum, value);
    EXPECT_EQ(sum.Text(), c.counts);
  }
}

}  // namespace
}  // namespace grade::manage
