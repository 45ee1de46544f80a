/*
 * Serves a small viewer directory through a real RouteTable, without a socket. Call builds a
 * request, dispatches it and splits the reply's wire text into an Answer, so the tests compare the
 * actual bytes sent. The API document is generated, the other files come from disk, and nothing
 * outside the directory may be reached.
 */
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "http/context.hpp"
#include "http/route_table.hpp"
#include "http/swagger.hpp"
#include "static_support.hpp"

namespace grade::http {
namespace {

namespace fs = std::filesystem;

struct Answer {
  // head keeps the line break of its last header, so a search text ending in \r\n also matches
  // there.
  std::string head, body;
  bool Has(std::string_view line) const { return head.find(line) != std::string::npos; }
};

Answer Call(const RouteTable& routes, bhttp::verb verb, std::string target) {
  auto req = MakeRequest(verb, std::move(target));
  Context ctx(req);
  routes.Dispatch(ctx);
  // An unanswered request gives an empty Answer, which then fails the checks on its text.
  if (!ctx.HasReply()) return {};
  auto wire = WireOf(*ctx.TakeReply());
  auto end = wire.find("\r\n\r\n");
  // end + 2 keeps the last header's line break, and end + 4 steps over the blank line to the body.
  return {wire.substr(0, end + 2), wire.substr(end + 4)};
}

TEST(SwaggerViewer, AnswersTheDocumentAndTheViewerFiles) {
  std::random_device rd;
  auto tmp = fs::temp_directory_path() / ("grade_swagger_" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(tmp / "swagger" / "sub");
  std::ofstream(tmp / "swagger" / "index.html") << "<html>viewer</html>";
  std::ofstream(tmp / "swagger" / "swagger-ui.css") << "body{}";
  // This lies one level above the served directory, as the target of the climbing paths below.
  std::ofstream(tmp / "secret.txt") << "SECRET";

  RouteTable routes;
  RegisterSwagger(routes, tmp / "swagger");

  auto doc = Call(routes, bhttp::verb::get, "/swagger/doc.json");
  EXPECT_TRUE(doc.Has("HTTP/1.1 200 OK\r\n")) << doc.head;
  EXPECT_TRUE(doc.Has("Content-Type: application/json")) << doc.head;
  std::error_code ec;
  auto parsed = boost::json::parse(doc.body, ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(parsed.at("swagger"), "2.0");

  auto page = Call(routes, bhttp::verb::get, "/swagger/");
  EXPECT_TRUE(page.Has("Content-Type: text/html; charset=utf-8")) << page.head;
  EXPECT_EQ(page.body, "<html>viewer</html>");
  EXPECT_EQ(Call(routes, bhttp::verb::get, "/swagger/index.html").body, "<html>viewer</html>");
  EXPECT_EQ(Call(routes, bhttp::verb::get, "/swagger/swagger-ui.css").body, "body{}");

  // Climbing out fails both written plainly and percent-encoded. A directory gives no listing,
  // with or without the slash, and "doc.json/" is not the document.
  for (const char* target : {"/swagger/missing.js", "/swagger/../secret.txt", "/swagger/%2e%2e/secret.txt",
                             "/swagger/sub/", "/swagger/sub", "/swagger/doc.json/"}) {
    SCOPED_TRACE(target);
    auto answer = Call(routes, bhttp::verb::get, target);
    EXPECT_TRUE(answer.Has("HTTP/1.1 404 Not Found\r\n")) << answer.head;
    EXPECT_EQ(answer.body.find("SECRET"), std::string::npos);
  }
  // The path exists for get, yet another method is answered with 404 and not 405.
  EXPECT_TRUE(Call(routes, bhttp::verb::post, "/swagger/doc.json").Has(" 404 "));
  fs::remove_all(tmp, ec);
}

}  // namespace
}  // namespace grade::http
