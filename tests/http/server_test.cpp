// The listener's fault recovery, served in-process and called over 127.0.0.1.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/log.hpp"
#include "http/params.hpp"
#include "http/server.hpp"
#include "support/clients.hpp"

namespace grade::http {
namespace {

// The log entries whose message is msg, read from the logger's file (shared with earlier runs of the day).
std::vector<std::string> EntriesWithMessage(const std::string& msg) {
  std::ifstream in(NewLog().FilePath());
  const std::string key = "\"msg\":\"" + msg + "\"";
  std::vector<std::string> entries;
  for (std::string line; std::getline(in, line);)
    if (line.find(key) != std::string::npos) entries.push_back(line);
  return entries;
}

TEST(Server, AHandlerFaultAnswers500AndIsLoggedOnce) {
  const std::string token = std::to_string(std::random_device{}());
  auto routes = std::make_shared<RouteTable>();
  routes->Add("/lookup", Methods::kAll, [&](Context&) { throw std::out_of_range("no member " + token); });
  routes->Add("/input", Methods::kAll, [&](Context&) { throw InputFault("bad input " + token); });
  routes->Add("/params", Methods::kAll, [](Context& ctx) { (void)GetParams(ctx, "acid"); });
  routes->Add("/ok", Methods::kAll, [](Context& ctx) { okReturn(ctx, nullptr, 0); });

  boost::asio::io_context ioc;
  Server server(ioc, routes);
  ASSERT_TRUE(server.Listen("0"));
  std::thread runner([&] { ioc.run(); });

  struct Case {
    const char* target;
    std::string msg;  // of the entry
    bool stack;       // its data is a stack trace, not the text again
  };
  const Case cases[] = {
      {"/lookup", "no member " + token, true},
      {"/input", "bad input " + token, false},
      {"/params?params=not-base64", "undecryptable params", false},  // the client's fault
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto before = EntriesWithMessage(c.msg).size();
    auto reply = test::HttpGet(server.Port(), c.target);
    EXPECT_EQ(reply.status, 500u);
    EXPECT_EQ(reply.body, "");
    // The entry is written before the answer goes out.
    const auto entries = EntriesWithMessage(c.msg);
    ASSERT_EQ(entries.size(), before + 1);
    const auto& entry = entries.back();
    EXPECT_NE(entry.find(R"("level":"error")"), std::string::npos) << entry;
    EXPECT_NE(entry.find(R"("caller":"http/server.cpp:)"), std::string::npos) << entry;
    const auto data = entry.substr(entry.find(R"("data":")"));
    if (c.stack) {
      EXPECT_TRUE(data.starts_with(R"("data":"0# )")) << entry;
    } else {
      EXPECT_EQ(data, R"("data":")" + c.msg + R"(\n"})");
    }
  }
  EXPECT_EQ(test::HttpGet(server.Port(), "/ok").status, 200u);  // still serving
  ioc.stop();
  runner.join();
}

}  // namespace
}  // namespace grade::http
