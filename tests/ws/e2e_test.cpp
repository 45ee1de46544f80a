// The WebSocket endpoints of the real server binary.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "support/clients.hpp"
#include "support/server_process.hpp"

namespace grade::ws {
namespace {

using grade::test::ServerProcess;
using grade::test::WsClient;

// The first complete line of text that contains part, without its line feed; empty when there is none.
std::string LineWith(const std::string& text, std::string_view part) {
  auto at = text.find(part);
  auto end = at == std::string::npos ? at : text.find('\n', at);
  if (end == std::string::npos) return {};
  auto begin = text.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return text.substr(begin, end - begin);
}

TEST(GradeEndpoint, KeepAliveMalformedInputAndUnmatchedRoutes) {
  ServerProcess server;
  WsClient client(server.Port(), "/grade");
  struct Case {
    const char* name;
    std::string text;
    const char* reply;
  };
  const Case cases[] = {
      {"ping with spaces and CR LF", " ping\r\n", "pong"},
      {"Ping", "Ping", "参数错误"},
      {"array", "[1,2]", "参数错误"},
      {"not JSON", "abc", "参数错误"},
      // No answer to an unmatched route: the next answer is the pong.
      {"unmatched route", R"({"route":{"class":"GradePc","type":"noSuchCommand"}})", nullptr},
      {"class in lower case", R"({"route":{"class":"gradepc","type":"ini"},"acid":"1"})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client.Send(c.text);
    if (!c.reply) client.Send("PING");
    EXPECT_EQ(client.Read(), c.reply ? c.reply : "pong");
  }
  auto output = server.Output();
  EXPECT_NE(output.find("未匹配到路由:/GradePc/noSuchCommand"), std::string::npos);
  EXPECT_NE(output.find("websocket接口访问:/GradePc/noSuchCommand"), std::string::npos);  // big-screen classes
  EXPECT_EQ(output.find("websocket接口访问:/gradepc/ini"), std::string::npos);
}

TEST(GradeEndpoint, FaultsCloseOnlyTheirConnection) {
  ServerProcess server;
  WsClient bystander(server.Port(), "/grade");
  for (const std::string& text : {std::string("{}"), std::string(3000, 'a')}) {
    SCOPED_TRACE(text.substr(0, 10));
    WsClient client(server.Port(), "/grade");
    client.Send(text);
    EXPECT_EQ(client.Read(), std::nullopt);
    EXPECT_TRUE(client.WaitClosed());
    bystander.Send("ping");
    EXPECT_EQ(bystander.Read(), "pong");
  }
  // The oversized message's entry, with its one empty extra value; standard output is flushed a tenth of a
  // second later.
  std::string entry;
  for (int i = 0; i < 200 && (entry = LineWith(server.Output(), "读取消息异常:")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_FALSE(entry.empty());
  EXPECT_TRUE(entry.ends_with(R"(,"data":"\u003cnil\u003e\n"})")) << entry;
}

TEST(DrawEndpoint, TestRouteGreets) {
  ServerProcess server;
  WsClient client(server.Port(), "/draw");
  client.Send(R"({"route":{"class":"test","type":"test"}})");
  EXPECT_EQ(client.Read(),
            R"({"code":0,"count":0,"msg":"success","data":"hello draw","route":{"class":"test","type":"test"}})");
  client.Send("ping");
  EXPECT_EQ(client.Read(), "pong");
}

}  // namespace
}  // namespace grade::ws
