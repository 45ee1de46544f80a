/*
 * Compares whole response envelopes with their exact JSON text, so member order and escaping
 * matter as much as values. Each payload goes through the builders to a string, with no parsing
 * back.
 */
#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include <limits>

#include "ws/envelope.hpp"

namespace grade::ws {
namespace {

TEST(Envelope, Build) {
  struct Case {
    const char* name;
    // Built while the table is initialised, so a builder that throws ends the test before the loop
    // names a case.
    std::string built;
    const char* text;
  };
  boost::json::object record;  // a record keeps its declaration order
  record["zeta"] = 1;
  record["alpha"] = "<b>&";
  // The last row passes infinity, for which JSON has no number: the expected reply turns into code
  // -1 with null data but keeps the route.
  const Case cases[] = {
      {"success without payload", BuildSuccess(Router{"GradeH5", "getActive"}),
       R"({"code":0,"count":0,"msg":"success","data":null,"route":{"class":"GradeH5","type":"getActive"}})"},
      {"error", Build(-6, "活动不一致", nullptr, Router{"GradePc", "ini"}),
       R"({"code":-6,"count":0,"msg":"活动不一致","data":null,"route":{"class":"GradePc","type":"ini"}})"},
      {"escapes and member order", BuildSuccess(Router{"A<", ">B"}, record),
       R"({"code":0,"count":0,"msg":"success","data":{"zeta":1,"alpha":"\u003cb\u003e\u0026"},)"
       R"("route":{"class":"A\u003c","type":"\u003eB"}})"},
      {"payload JSON cannot hold", BuildSuccess(Router{"GradePc", "total"}, std::numeric_limits<double>::infinity()),
       R"({"code":-1,"count":0,"msg":"序列化数据失败","data":null,"route":{"class":"GradePc","type":"total"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.built, c.text);
  }
}

TEST(Envelope, MapPayloadInByteOrder) {
  boost::json::object map;
  // In UTF-8 this key starts with byte 0xC3, above ASCII, so it sorts last; "a10" precedes "a2"
  // because '1' is below '2'.
  map["é"] = 1;
  map["b"] = 2;
  map["B"] = 3;
  map["a10"] = 4;
  map["a2"] = 5;
  EXPECT_EQ(BuildSuccess(Router{"c", "t"}, SortedMembers(map)),
            R"({"code":0,"count":0,"msg":"success","data":{"B":3,"a10":4,"a2":5,"b":2,"é":1},)"
            R"("route":{"class":"c","type":"t"}})");
}

}  // namespace
}  // namespace grade::ws
