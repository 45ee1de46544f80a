/*
 * Registers one route twice, reads the whole API description back as JSON and checks it member by
 * member. AddApiDoc writes into a registry shared by the process and ReadDoc renders it, so the
 * registrations have to come before the read. The result also holds routes this test did not add,
 * which is why paths are looked up by name and not counted.
 */
#include "http/api_doc.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "host/version.hpp"

namespace grade::http {
namespace {

namespace json = boost::json;

TEST(ApiDoc, IsASwaggerDocumentOfTheRegisteredRoutes) {
  ApiRoute route;
  route.path = "/manage/grade/gradeJudges/detail";
  route.summary = "评委详情";
  // The line break, quotes and angle brackets have to be escaped on the way into the JSON, and
  // come back unchanged after parsing.
  route.params = {{"id", "query", true, "评委id\n\"quoted\" <b>"}, {"acid", "formData", false, "活动id"}};
  AddApiDoc(route);
  route.summary = "评委详情（新）";  // a second registration of the path replaces the first
  AddApiDoc(route);

  std::error_code ec;
  auto doc = json::parse(ReadDoc(), ec);
  // The accesses with at() below would throw on a broken document, so the test stops here and
  // prints the text.
  ASSERT_FALSE(ec) << ReadDoc();
  const auto& root = doc.as_object();
  EXPECT_EQ(root.at("swagger"), "2.0");
  EXPECT_EQ(root.at("basePath"), "/api/v1");
  EXPECT_EQ(root.at("info").at("version"), "1.0");
  // The program's version beside the API's: as a member for tools and in the text the viewer shows.
  const std::string program_version(ProgramVersion());
  EXPECT_EQ(std::string_view(root.at("info").at("x-program-version").as_string()), program_version);
  EXPECT_NE(root.at("info").at("description").as_string().find(program_version), json::string::npos);
  EXPECT_FALSE(root.at("info").at("title").as_string().empty());
  EXPECT_TRUE(root.at("schemes").as_array().empty());
  // No fixed host: the viewer sends requests to the server it loaded the document from.
  EXPECT_FALSE(root.contains("host"));

  const auto& paths = root.at("paths").as_object();
  // These routes are not registered here, so they must already be part of the description.
  for (const char* path : {"/manage/grade/active/test", "/manage/grade/active/html", "/draw/test"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(paths.contains(path));
  }
  EXPECT_TRUE(paths.at("/draw/test").as_object().contains("get"));
  EXPECT_FALSE(paths.at("/draw/test").as_object().contains("post"));
  EXPECT_EQ(paths.at("/manage/grade/active/html").at("get").at("produces").at(0), "text/html");

  // The route names neither method nor tag. It is listed under post, and its tag is the path
  // segment before the last, "gradeJudges".
  const auto& op = paths.at("/manage/grade/gradeJudges/detail").at("post").as_object();
  EXPECT_EQ(op.at("summary"), "评委详情（新）");
  EXPECT_EQ(op.at("tags").at(0), "gradeJudges");
  EXPECT_EQ(op.at("responses").at("200").at("description"), "OK");
  const auto& params = op.at("parameters").as_array();
  // The size is asserted first because params[0] and params[1] are read without a check.
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].at("name"), "id");
  EXPECT_EQ(params[0].at("in"), "query");
  EXPECT_EQ(params[0].at("required"), true);
  EXPECT_EQ(params[0].at("description"), "评委id\n\"quoted\" <b>");
  EXPECT_EQ(params[1].at("in"), "formData");
  EXPECT_EQ(params[1].at("required"), false);
  EXPECT_TRUE(op.contains("consumes"));
}

}  // namespace
}  // namespace grade::http
