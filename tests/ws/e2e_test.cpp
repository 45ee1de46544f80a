// The WebSocket endpoints of the real server binary.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/clients.hpp"
#include "support/server_process.hpp"

namespace grade::ws {
namespace {

using grade::test::ServerProcess;
using grade::test::WsClient;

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
  for (const std::string text : {std::string("{}"), std::string(3000, 'a')}) {
    SCOPED_TRACE(text.substr(0, 10));
    WsClient client(server.Port(), "/grade");
    client.Send(text);
    EXPECT_EQ(client.Read(), std::nullopt);
    EXPECT_TRUE(client.WaitClosed());
    bystander.Send("ping");
    EXPECT_EQ(bystander.Read(), "pong");
  }
  // The oversized message's entry; standard output is flushed a tenth of a second later.
  bool logged = false;
  for (int i = 0; i < 200 && !(logged = server.Output().find("读取消息异常:") != std::string::npos); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_TRUE(logged);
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
