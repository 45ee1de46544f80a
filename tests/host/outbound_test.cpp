/*
 * Exercises the outgoing POST helpers over a real loopback socket instead of a mock. A test starts
 * a TinyServer, which listens before its constructor returns and serves one connection on its own
 * thread, then calls PostReq for the raw body or PostReqToMap for the members of a JSON object.
 * What the server recorded is read only after the call has returned. Leaving the scope stops and
 * joins the thread, so a server lives just as long as the case that uses it.
 */
#include "host/outbound.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace grade {
namespace {

using namespace std::chrono_literals;

// A one-connection HTTP listener on 127.0.0.1 that records the request and answers with a fixed reply,
// or, when silent, accepts and never answers. Every wait is bounded.
class TinyServer {
 public:
  explicit TinyServer(std::string reply, bool silent = false) : reply_(std::move(reply)), silent_(silent) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below for Url().
    addr.sin_port = 0;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last: the socket already listens, so a client may connect before Serve reaches
    // accept and simply waits in the backlog.
    thread_ = std::thread([this] { Serve(); });
  }
  ~TinyServer() {
    // The flag must be set before the join, or an idle thread would run on to its 10 s deadline.
    // The listener is closed after the join because Serve still polls it until then.
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::string Url(const std::string& path = "/api/version") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The raw request, complete once the call that sent it has returned.
  std::string Request() const { return request_; }

 private:
  bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      // Short 50 ms waits let the loop notice stop_ and the deadline soon, even when nothing
      // arrives.
      if (::poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }

  void Serve() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    if (!WaitReadable(listener_, deadline)) return;
    const int conn = ::accept(listener_, nullptr, nullptr);
    if (conn < 0) return;
    if (silent_) {
      // Hold the connection open without a word until the test ends.
      while (!stop_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
      ::close(conn);
      return;
    }
    std::string req;
    char buf[4096];
    while (WaitReadable(conn, deadline)) {
      const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, static_cast<std::size_t>(n));
      const auto head_end = req.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      std::size_t length = 0;
      // The header name with its colon and space is 16 characters, and stoul stops at the carriage
      // return after the digits. Without the header the length stays 0 and the request ends at the
      // blank line.
      if (auto at = req.find("Content-Length: "); at != std::string::npos) length = std::stoul(req.substr(at + 16));
      // The 4 is the blank line itself. Stopping at the declared length matters because the client
      // keeps the connection open for the reply, so waiting for end of stream would stall both
      // sides.
      if (req.size() >= head_end + 4 + length) break;
    }
    // Stored before the answer goes out, so a caller that has received the reply finds the whole
    // request here.
    request_ = req;
    // The first character of the reply chooses the status: an opening brace gives 200, anything
    // else 500.
    const std::string answer = "HTTP/1.1 " + std::string(reply_.starts_with("{") ? "200 OK" : "500 Internal") +
                               "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(reply_.size()) +
                               "\r\nConnection: close\r\n\r\n" + reply_;
    ::send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(conn);
  }

  std::string reply_;
  bool silent_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::string request_;
  std::thread thread_;
};

TEST(Outbound, PostsTheParametersInTheQueryAndAsAForm) {
  TinyServer server("not json, status 500");
  // Passed as b, a, 中, the parameters are expected in the order a, b, 中. Query and form share the
  // same escaping, with a space as %20 and 中 as its UTF-8 bytes E4 B8 AD, but only the query ends
  // in an ampersand.
  auto body = PostReq(server.Url(), {{"b", "x y&z=+"}, {"a", "1"}, {"中", "文"}});
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, "not json, status 500") << "the body comes back whatever the status";
  const std::string req = server.Request();
  EXPECT_TRUE(req.starts_with("POST /api/version?a=1&b=x%20y%26z%3D%2B&%E4%B8%AD=%E6%96%87& HTTP/1.1\r\n")) << req;
  EXPECT_NE(req.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << req;
  EXPECT_TRUE(req.ends_with("\r\n\r\na=1&b=x%20y%26z%3D%2B&%E4%B8%AD=%E6%96%87")) << req;
}

TEST(Outbound, EmptyParameters) {
  TinyServer server("{}");
  auto body = PostReq(server.Url(), {});
  ASSERT_TRUE(body) << body.error();
  EXPECT_TRUE(server.Request().starts_with("POST /api/version? HTTP/1.1\r\n")) << server.Request();
}

TEST(Outbound, ReplyMembersOrNoData) {
  struct Case {
    const char* name;
    const char* reply;
    bool object;
  };
  const Case cases[] = {
      {"object", R"({"version":"1.2.0","code":3,"list":[1,{"n":2}],"ok":true,"none":null})", true},
      {"array", "[1,2]", false},
      {"plain text", "service down", false},
      {"empty", "", false},
      {"null", "null", false},
      {"number", "12", false},
      {"object with trailing text", R"({"a":1} more)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TinyServer server(c.reply);
    auto members = PostReqToMap(server.Url(), {{"symbol", "grade"}});
    // Any reply that is not exactly one JSON object gives the same fixed error, whether it came
    // with status 500 or, like the object with trailing text, with 200.
    if (!c.object) {
      ASSERT_FALSE(members);
      EXPECT_EQ(members.error(), "数据为空");
      continue;
    }
    ASSERT_TRUE(members) << members.error();
    EXPECT_EQ(members->at("version").as_string(), "1.2.0");
    EXPECT_TRUE(members->at("code").is_double()) << "numbers read as real numbers";
    EXPECT_EQ(members->at("code").as_double(), 3.0);
    // The conversion to real numbers reaches nested values too: the 2 sits in an object inside an
    // array.
    EXPECT_TRUE(members->at("list").as_array()[1].as_object().at("n").is_double());
    EXPECT_TRUE(members->at("ok").as_bool());
    EXPECT_TRUE(members->at("none").is_null());
  }
}

TEST(Outbound, TransportFailuresAreErrors) {
  {
    SCOPED_TRACE("a listener that never answers");
    TinyServer silent("", /*silent=*/true);
    auto body = PostReq(silent.Url(), {{"a", "1"}}, 300ms);
    ASSERT_FALSE(body);
    EXPECT_NE(body.error().find("127.0.0.1"), std::string::npos) << body.error();
    // Serve takes only the first connection, so this one stays in the listen backlog and also has
    // to end by its own 300 ms limit.
    auto members = PostReqToMap(silent.Url(), {}, 300ms);
    EXPECT_FALSE(members);
  }
  {
    SCOPED_TRACE("nobody listening");
    unsigned short port;
    {
      TinyServer gone("{}");
      port = static_cast<unsigned short>(std::stoi(gone.Url().substr(17)));
      (void)PostReq(gone.Url(), {});  // let it serve its one connection and close
    }
    auto body = PostReq("http://127.0.0.1:" + std::to_string(port) + "/", {});
    EXPECT_FALSE(body);
  }
  {
    SCOPED_TRACE("not an HTTP URL");
    auto body = PostReq("file:///etc/passwd", {});
    EXPECT_FALSE(body);
    auto empty = PostReqToMap("", {});
    EXPECT_FALSE(empty);
  }
}

}  // namespace
}  // namespace grade
