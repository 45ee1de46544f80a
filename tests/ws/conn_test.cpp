// One connection's life against an endpoint served in-process over 127.0.0.1.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <string>
#include <thread>

#include "support/clients.hpp"
#include "ws_server.hpp"

namespace grade::ws::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using grade::test::WsClient;
using namespace std::chrono_literals;

// The members go in as raw JSON, without braces or a leading comma: "T", "echo" and "x":1 give
// {"route":{"class":"T","type":"echo"},"x":1}. Nothing is escaped, so names must not contain
// quotes.
std::string Request(const std::string& cls, const std::string& type, const std::string& members = "") {
  return R"({"route":{"class":")" + cls + R"(","type":")" + type + "\"}" + (members.empty() ? "" : "," + members) +
         "}";
}

TEST(Conn, KeepAliveTextsAndMalformedInput) {
  WsServer server;
  WsClient client(server.Port());
  struct Case {
    const char* name;
    std::string text;
    const char* reply;
  };
  const Case cases[] = {
      {"ping", "ping", "pong"},
      {"upper case", "PING", "pong"},
      {"leading space, trailing CR LF", " ping\r\n", "pong"},
      {"Unicode spaces around", "\xE3\x80\x80ping\xC2\xA0", "pong"},
      {"mixed case is not a keep-alive", "Ping", "参数错误"},
      {"CR LF inside becomes a space", "pi\r\nng", "参数错误"},
      {"array", "[1,2]", "参数错误"},
      {"not JSON", "abc", "参数错误"},
      {"a JSON string", "\"ping\"", "参数错误"},
      {"empty", "", "参数错误"},
      {"object after trimming", "\r\n" + Request("T", "echo", R"("x":1)") + " \r\n",
       R"({"code":0,"count":0,"msg":"success","data":"1","route":{"class":"T","type":"echo"}})"},
  };
  // One connection serves all cases in turn, so a malformed text that closed it would fail the
  // cases after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client.Send(c.text);
    EXPECT_EQ(client.Read(), c.reply);
  }
}

TEST(Conn, HandlerReadsMembersAsText) {
  WsServer server;
  WsClient client(server.Port());
  struct Case {
    const char* name;
    std::string members;
    const char* data;
  };
  const Case cases[] = {
      {"number", R"("x":12)", R"("12")"},
      {"string", R"("x":"12")", R"("12")"},
      {"decimal", R"("x":9.50)", R"("9.5")"},
      {"null is given and empty", R"("x":null)", R"("")"},
      {"object as its text", R"("x":{"b":1,"a":[2]})", R"("{\"b\":1,\"a\":[2]}")"},
      {"absent", R"("y":1)", R"("\u003cabsent\u003e")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client.Send(Request("T", "echo", c.members));
    EXPECT_EQ(client.Read(), std::string(R"({"code":0,"count":0,"msg":"success","data":)") + c.data +
                                 R"(,"route":{"class":"T","type":"echo"}})");
  }
}

// The routes differ from T/echo by an unknown type, by letter case, by empty names or by a
// trailing slash, so a match has to be exact.
TEST(Conn, UnmatchedRouteGetsNoAnswerAndConnectionGoesOn) {
  WsServer server;
  WsClient client(server.Port());
  // Replies come in order, so a reply to any of these would arrive before the pong.
  for (const auto& text : {Request("T", "nope"), Request("t", "echo", R"("x":1)"), Request("T", "Echo"),
                           Request("", ""), Request("T", "echo/")}) {
    SCOPED_TRACE(text);
    client.Send(text);
    client.Send("ping");
    EXPECT_EQ(client.Read(), "pong");
  }
}

TEST(Conn, BadRouteOrHandlerFaultClosesOnlyThatConnection) {
  WsServer server;
  // Opened before the faults and pinged after each one, so a fault that reached beyond its own
  // connection would show here.
  WsClient bystander(server.Port());
  // The first five are valid JSON objects that lack a route object with both names as strings; the
  // last has a good route whose handler fails. Unlike text that is not a JSON object, which gets
  // an error reply, these close the connection.
  const std::string cases[] = {
      "{}",
      R"({"route":"GradePc/ini"})",
      R"({"route":{"type":"ini"}})",
      R"({"route":{"class":1,"type":"ini"}})",
      R"({"route":{"class":"T","type":null}})",
      Request("T", "fault"),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    WsClient client(server.Port());
    client.Send(text);
    EXPECT_EQ(client.Read(), std::nullopt);  // closed with no reply
    EXPECT_TRUE(client.WaitClosed());
    bystander.Send("ping");
    EXPECT_EQ(bystander.Read(), "pong");
  }
}

TEST(Conn, MessagesLongerThan2048BytesClose) {
  WsServer server;
  {
    WsClient client(server.Port());
    client.Send("ping" + std::string(2044, ' '));  // 2048 bytes: still read
    EXPECT_EQ(client.Read(), "pong");
    // 4 + 2045 = 2049 bytes, one over the limit. Trimmed, it would be a plain "ping", so the
    // length counts before trimming.
    client.Send("ping" + std::string(2045, ' '));
    EXPECT_TRUE(client.WaitClosed());
  }
  // The first connection is closed by now, so the 3000-byte message needs a new one.
  WsClient client(server.Port());
  client.Send(std::string(3000, 'a'));
  EXPECT_TRUE(client.WaitClosed());
}

TEST(Conn, HeldHandlerDelaysTheNextMessage) {
  WsServer server;
  WsClient client(server.Port());
  client.Send(Request("T", "hold"));
  // Sent without waiting for the first answer. If messages of one connection were handled side by
  // side, the pong could overtake "done".
  client.Send("ping");
  EXPECT_EQ(client.Read(), "done");
  EXPECT_EQ(client.Read(), "pong");
}

// Counts the pong frames that come back for its protocol pings.
class PingingClient {
 public:
  explicit PingingClient(unsigned short port) {
    beast::get_lowest_layer(ws_).connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    ws_.handshake("127.0.0.1", "/grade");
    // Beast calls this only while a read is in progress, so pongs are counted during the read in
    // PingBoth.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) ++pongs_;
    });
  }
  // A ping frame, then the text "ping": the frame's answer is read on the way to the text's answer.
  std::string PingBoth() {
    ws_.ping({});
    ws_.text(true);
    ws_.write(net::buffer(std::string("ping")));
    // The timeout of a tcp_stream applies to asynchronous operations only, hence async_read and a
    // run of the context instead of a plain read. A missing answer then ends as an error text
    // after 5 s.
    beast::get_lowest_layer(ws_).expires_after(5s);
    beast::error_code ec;
    ws_.async_read(buffer_, [&](beast::error_code e, std::size_t) { ec = e; });
    // The context stops when a run is out of work; without the restart, the second PingBoth would
    // return from run at once, with nothing read.
    ioc_.restart();
    ioc_.run();
    if (ec) return "error: " + ec.message();
    std::string text = beast::buffers_to_string(buffer_.data());
    // A read appends to the buffer, so text left in it would make the next result "pongpong".
    buffer_.consume(buffer_.size());
    return text;
  }
  int Pongs() const { return pongs_; }

 private:
  net::io_context ioc_;
  websocket::stream<beast::tcp_stream> ws_{ioc_};
  beast::flat_buffer buffer_;
  int pongs_ = 0;
};

TEST(Conn, ProtocolPingIsAnsweredWithPong) {
  WsServer server;
  PingingClient client(server.Port());
  EXPECT_EQ(client.PingBoth(), "pong");
  // An exact count: one more than expected would mean that a single ping frame was answered twice.
  EXPECT_EQ(client.Pongs(), 1);
  EXPECT_EQ(client.PingBoth(), "pong");
  EXPECT_EQ(client.Pongs(), 2);
}

// Only keep-alives renew the read deadline (a short one here; the product keeps 120 s).
TEST(Conn, ReadDeadline) {
  ConnOptions options;
  options.read_timeout = 1s;
  WsServer server(options);
  WsClient silent(server.Port());
  WsClient requests_only(server.Port());
  WsClient pinging(server.Port());
  // Three deadlines' worth of traffic: pings keep one connection, requests do not keep the other.
  for (int i = 0; i < 12; ++i) {
    std::this_thread::sleep_for(250ms);
    pinging.Send("ping");
    EXPECT_EQ(pinging.Read(), "pong");
    // The 1 s deadline passes after about four rounds, and later sends may throw on the closed
    // connection. That is the expected course; the closing itself is checked after the loop.
    try {
      requests_only.Send(Request("T", "nope"));
    } catch (const std::exception&) {  // already closed
    }
  }
  // Closed a while ago: a renewal by requests would still keep it open.
  EXPECT_TRUE(silent.WaitClosed(100ms));
  EXPECT_TRUE(requests_only.WaitClosed(100ms));
  pinging.Send("ping");
  EXPECT_EQ(pinging.Read(), "pong");
}

}  // namespace
}  // namespace grade::ws::test
