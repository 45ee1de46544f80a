// Registration of the score record, settings, appearance, terminal switch, picture and system routes:
// every method reaches them, and the API document describes each.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "support/clients.hpp"
#include "support/server_process.hpp"

namespace grade::test {
namespace {

namespace json = boost::json;

TEST(ScoreRoutes, EveryMethodAndDocumented) {
  // Routes that end the process or need the encrypted object are checked for their document entry only.
  const char* const answering[] = {
      "gradeLog/getList",       "gradeLog/detail",      "gradeLog/edit",         "gradeLog/del",
      "gradeLog/clear",         "gradeLog/rank",        "gradeLog/exportRank",   "gradeLog/exportGetList",
      "gradeLogItem/getList",   "gradeSetting/detail",  "gradeSetting/edit",     "gradeSetting/getDiyCss",
      "gradeSetting/editDiyCss", "gradeSkin/detail",    "gradeSkin/edit",        "clientSetting/detail",
      "clientSetting/edit",     "upload/img",           "upload/getList",        "upload/del",
      "user/lastVersion",
  };
  ServerProcess server;
  auto doc = json::parse(HttpGet(server.Port(), "/swagger/doc.json").body).as_object();
  const auto& paths = doc.at("paths").as_object();
  for (const std::string route : answering) {
    SCOPED_TRACE(route);
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"})
      EXPECT_EQ(HttpRequest(server.Port(), method, "/api/v1/manage/grade/" + route).status, 200u) << method;
  }
  std::vector<std::string> documented(std::begin(answering), std::end(answering));
  documented.insert(documented.end(), {"gradeLogItem/edit", "user/exit"});
  for (const auto& route : documented) {
    SCOPED_TRACE(route);
    const auto* entry = paths.if_contains("/manage/grade/" + route);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->as_object().at("get").as_object().at("summary").as_string().empty());
  }
  // The exports are described as workbooks.
  const auto& export_rank = paths.at("/manage/grade/gradeLog/exportRank").at("get").as_object();
  EXPECT_EQ(export_rank.at("produces").as_array().at(0),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_TRUE(server.Running());
}

}  // namespace
}  // namespace grade::test
