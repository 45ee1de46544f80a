// Route registration: every method, case-sensitive paths, and the API document.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "support/clients.hpp"
#include "support/server_process.hpp"

namespace grade::test {
namespace {

namespace json = boost::json;

// Starts one server process and checks each path of this table in three ways: it answers under
// five HTTP methods, a changed letter case is refused, and the served API document has an entry
// with a summary. The document is fetched once, before the loop. The table drives that loop, so a
// new route is covered here only after its path is added.
const char* const kRoutes[] = {
    "active/getList",       "active/getRecycle",     "active/popRecycle",       "active/detail",
    "active/create",        "active/edit",           "active/del",              "active/uploadImg",
    "active/html",          "active/test",           "grade/getList",           "grade/detail",
    "grade/edit",           "grade/del",             "gradeItem/getList",       "gradeItem/detail",
    "gradeItem/edit",       "gradeItem/del",         "gradePlayerInfo/getList", "gradePlayerInfo/detail",
    "gradePlayerInfo/edit", "gradePlayer/getList",   "gradePlayer/detail",      "gradePlayer/edit",
    "gradePlayer/del",      "gradePlayer/clear",     "gradePlayer/xlsxDemo",    "gradePlayer/import",
    "gradeJudges/getList",  "gradeJudges/detail",    "gradeJudges/edit",        "gradeJudges/del",
    "gradeJudges/clear",    "gradeJudges/xlsxDemo",  "gradeJudges/import",
};

TEST(ManageRoutes, EveryMethodCaseSensitiveAndDocumented) {
  ServerProcess server;
  auto doc = json::parse(HttpGet(server.Port(), "/swagger/doc.json").body).as_object();
  const auto& paths = doc.at("paths").as_object();
  for (const std::string route : kRoutes) {
    SCOPED_TRACE(route);
    // Every method reaches the handler; each answers 200 (an error reply is still 200).
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
      // No parameters are sent, so the expected 200 shows that the path and method are routed, not
      // that the call succeeded.
      EXPECT_EQ(HttpRequest(server.Port(), method, "/api/v1/manage/grade/" + route).status, 200u) << method;
    }
    std::string upper = route;
    // Raises the first letter after the slash, so "grade/getList" is requested as "grade/GetList"
    // and must not be found.
    upper[upper.find('/') + 1] = static_cast<char>(std::toupper(upper[upper.find('/') + 1]));
    EXPECT_EQ(HttpGet(server.Port(), "/api/v1/manage/grade/" + upper).status, 404u);
    // The document's keys carry no "/api/v1" prefix. A missing entry ends the test here, because
    // the next check dereferences it.
    const auto* entry = paths.if_contains("/manage/grade/" + route);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->as_object().at("get").as_object().at("summary").as_string().empty());
  }
  // Required parameters are described as such.
  const auto& create = paths.at("/manage/grade/active/create").at("get").as_object();
  std::vector<std::string> required;
  for (const auto& p : create.at("parameters").as_array())
    if (p.at("required").as_bool()) required.emplace_back(p.at("name").as_string());
  // The comparison also fixes the order in which the document lists these parameters.
  EXPECT_EQ(required, (std::vector<std::string>{"active_name", "begin_time", "end_time"}));
}

}  // namespace
}  // namespace grade::test
