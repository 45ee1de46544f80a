/*
 * Checks JSON text handling in both directions: json::MembersAsText turns the text of an object
 * into a map from member name to plain text, and json::Write turns a Boost.JSON value into compact
 * text. Serialize puts a reply's data into an envelope in that same compact form, and the last
 * test pins its answer when the data can't be written. Both json calls return a result that tests
 * false on failure, so the tests check it before they dereference it. Expected texts are compared
 * byte for byte, which makes spacing, member order and escapes part of the contract.
 */
#include "host/json_text.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cmath>
#include <limits>
#include <random>

#include "http/response.hpp"

namespace grade {
namespace {

TEST(MembersAsText, ValueAsTextRule) {
  const char* text = R"( { "s" : "a\"b\u00e9\ud83d\ude00\n", "n": 12, "neg": -3, "zero": 0, "f": 1.50,
      "e": 1e3, "score": 9.50, "tiny": 1.5E-3, "negf": -2.0,
      "huge": 123456789012345678901234567890, "t": true, "no": false, "nil": null,
      "o": {"a": [1, 2.50], "b": "}"} , "arr":[ 1,"]" ], "empty": "", "first": 1, "first": 2 } )";
  auto members = json::MembersAsText(text);
  ASSERT_TRUE(members);
  const std::pair<const char*, const char*> expected[] = {
      {"s", "a\"b\xc3\xa9\xf0\x9f\x98\x80\n"},
      {"n", "12"},
      {"neg", "-3"},
      {"zero", "0"},
      {"f", "1.5"},
      {"e", "1000"},
      {"score", "9.5"},
      {"tiny", "0.0015"},
      {"negf", "-2"},
      {"huge", "123456789012345678901234567890"},  // digits only: as written, beyond any integer type
      {"t", "true"},
      {"no", "false"},
      {"nil", ""},
      {"o", R"({"a": [1, 2.50], "b": "}"})"},  // exactly as written, spacing and all
      {"arr", R"([ 1,"]" ])"},
      {"empty", ""},
      {"first", "1"},  // a repeated name keeps its first value
  };
  for (const auto& [key, value] : expected) {
    SCOPED_TRACE(key);
    auto it = members->find(key);
    ASSERT_NE(it, members->end());
    EXPECT_EQ(it->second, value);
  }
  // Catches extra entries, which the lookups above can't see. The input has 18 members, but
  // "first" occurs twice, so 17 remain.
  EXPECT_EQ(members->size(), std::size(expected));
}

TEST(MembersAsText, OnlyAWholeObjectCounts) {
  // A valid start doesn't help: {"a":1}{} is refused as a whole instead of giving a partial map.
  // Bytes that aren't UTF-8 are refused even inside a string value.
  const char* not_objects[] = {"",       "[1]",        "\"x\"",   "12",          "{",
                               "{} x",   "{\"a\":1}{}", "{'a':1}", "{\"a\":1,}",  "{\"a\":01}",
                               "null",   "{\"a\":nan}", "\xff",    "{\"a\":\"\xff\"}"};
  for (const char* text : not_objects) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(json::MembersAsText(text));
  }
  auto empty = json::MembersAsText(" {}\r\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(MembersAsText, DamagedTextNeverCrashes) {
  const std::string text = R"({"a":"x\"\u00e9","b":[1,{"c":"]"}],"d":-1.5e2,"e":null,"f":true})";
  // Each cut drops at least the closing brace, so no prefix is a whole object; n = 0 is the empty
  // text.
  for (std::size_t n = 0; n < text.size(); ++n) EXPECT_FALSE(json::MembersAsText(text.substr(0, n))) << n;
  const std::string_view specials = "\"\\{}[]:,.-eE0 u";
  // The fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = text;
    damaged[random() % damaged.size()] = specials[random() % specials.size()];
    (void)json::MembersAsText(damaged);  // accepted or not; the sanitizer build checks the reads
  }
}

TEST(JsonWrite, NumbersAndOrder) {
  boost::json::object obj;
  obj["z"] = 87.75;
  obj["a"] = 100000.0;
  obj["m"] = 0.1 + 0.2;
  obj["big"] = 1e21;
  obj["small"] = 1e-7;
  obj["neg"] = -2.5;
  obj["min"] = std::numeric_limits<std::int64_t>::min();
  // The integer limits need their exact digits; a detour through double would turn
  // 18446744073709551615 into 18446744073709551616.
  obj["max"] = std::numeric_limits<std::uint64_t>::max();
  obj["list"] = boost::json::array{1, "x", nullptr, true, boost::json::object{{"k", false}}};
  auto text = json::Write(obj);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"z":87.75,"a":100000,"m":0.30000000000000004,"big":1e+21,"small":1e-7,"neg":-2.5,)"
            R"("min":-9223372036854775808,"max":18446744073709551615,"list":[1,"x",null,true,{"k":false}]})");
  // Shortest, yet each double reads back exactly (100000 comes back as an integer of the same value).
  const auto back = boost::json::parse(*text).as_object();
  for (const char* key : {"z", "m", "big", "small", "neg", "a"}) {
    SCOPED_TRACE(key);
    // to_number accepts any numeric kind, which "a" needs because it is parsed back as an integer,
    // where as_double would throw.
    EXPECT_EQ(back.at(key).to_number<double>(), obj.at(key).as_double());
  }
}

TEST(JsonWrite, StringEscapes) {
  const std::string raw = std::string("<a href=\"x\">&</a>\\\n\r\t\x01\x1f") + "\xe2\x80\xa8" + "中" + "\xff" + "ok";
  auto text = json::Write(boost::json::value(raw));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e\\\n\r\t\u0001\u001f\u2028中\ufffdok")");
  // Differs from raw in one place: the stray byte \xff comes back as U+FFFD, which is ef bf bd in
  // UTF-8.
  EXPECT_EQ(boost::json::parse(*text).as_string(), std::string("<a href=\"x\">&</a>\\\n\r\t\x01\x1f") +
                                                       "\xe2\x80\xa8中\xef\xbf\xbdok");
}

TEST(JsonWrite, NonFiniteFails) {
  for (double d : {std::nan(""), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(json::Write(boost::json::value(d)));
    // A bad number two levels down fails the whole text, not just its member.
    EXPECT_FALSE(json::Write(boost::json::array{1, boost::json::object{{"x", d}}}));
  }
}

TEST(Serialize, Envelope) {
  EXPECT_EQ(Serialize(Response{.code = 0, .count = 0, .msg = "success", .data = nullptr, .route = {}}),
            R"({"code":0,"count":0,"msg":"success","data":null,"route":{"class":"","type":""}})");
  EXPECT_EQ(Serialize(Response{.code = 0,
                               .count = 2,
                               .msg = "<b>&",
                               .data = boost::json::object{{"score", 85.5}, {"name", "<i>"}},
                               .route = {"GradeH5", "score"}}),
            R"({"code":0,"count":2,"msg":"\u003cb\u003e\u0026","data":{"score":85.5,"name":"\u003ci\u003e"},)"
            R"("route":{"class":"GradeH5","type":"score"}})");
}

TEST(Serialize, UnwritableDataFallsBack) {
  const auto text = Serialize(Response{.code = 0,
                                       .count = 3,
                                       .msg = "success",
                                       .data = boost::json::array{1.0, std::nan("")},
                                       .route = {"GradePc", "rank"}});
  // Code 0 becomes -1, the message is replaced and data turns null, while count 3 and the route
  // survive, so the client still gets a well-formed envelope.
  EXPECT_EQ(text, R"({"code":-1,"count":3,"msg":"序列化数据失败","data":null,)"
                  R"("route":{"class":"GradePc","type":"rank"}})");
}

}  // namespace
}  // namespace grade
