/*
 * Plays the client side of HTTP and WebSocket against a server on this machine. HttpRequest does a
 * whole exchange with synchronous calls on a stream of its own and copies the answer into an
 * HttpReply; Manage builds its target with Query and goes through it. WsClient connects
 * synchronously, then starts asynchronous operations on a private io_context that advances only
 * inside RunUntil. A read that outlives its Read call therefore rests between calls and may finish
 * during a later Send or Ping; the next Read picks up its result.
 */
#include "support/clients.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <algorithm>
#include <stdexcept>

namespace grade::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

std::string HttpReply::Header(const std::string& name) const {
  // The lookup is case-sensitive, so name must be lower case, as HttpRequest stores it. An absent
  // header and an empty one both give "".
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

namespace {

tcp::endpoint Local(unsigned short port) { return {net::ip::make_address("127.0.0.1"), port}; }

// Binds the socket to the given local address before it connects.
void BindFrom(tcp::socket& socket, const std::string& from) {
  if (from.empty()) return;
  // A socket must be open before it can be bound. Port 0 lets the system pick a free one, and
  // connect then keeps this socket instead of opening another.
  socket.open(tcp::v4());
  socket.bind({net::ip::make_address(from), 0});
}

}  // namespace

HttpReply HttpRequest(unsigned short port, const std::string& method, const std::string& target,
                      const std::string& body, const std::map<std::string, std::string>& headers,
                      std::chrono::milliseconds timeout, const std::string& from) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(timeout);
  BindFrom(stream.socket(), from);
  stream.connect(Local(port));
  // 11 is HTTP/1.1. A method name Beast does not know throws here, before anything is sent.
  bhttp::request<bhttp::string_body> req(bhttp::string_to_verb(method), target, 11);
  req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [name, value] : headers) req.set(name, value);
  // A POST without a body still gets its Content-Length of 0.
  if (!body.empty() || method == "POST") {
    req.body() = body;
    req.prepare_payload();
  }
  bhttp::write(stream, req);
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  // Beast's default limit for a response body is far lower and would fail large downloads.
  parser.body_limit(512ull * 1024 * 1024);
  // A HEAD answer may announce a Content-Length that no body follows; without this the read would
  // wait for those bytes.
  parser.skip(method == "HEAD");
  bhttp::read(stream, buffer, parser);
  auto& res = parser.get();
  HttpReply reply;
  reply.status = res.result_int();
  for (const auto& field : res) {
    std::string name(field.name_string());
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // A repeated header keeps its last value only.
    reply.headers[name] = std::string(field.value());
  }
  reply.body = std::move(res.body());
  // The answer is already complete, so a peer that closed first is no error.
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  return reply;
}

std::string Query(const std::vector<std::pair<std::string, std::string>>& params) {
  std::string out;
  for (const auto& [key, value] : params) {
    if (!out.empty()) out += '&';
    // Everything but unreserved characters is escaped, so a Base64 value such as "a+b=" travels as
    // "a%2Bb%3D" and cannot be split or turned into a space.
    out += boost::urls::encode(key, boost::urls::unreserved_chars);
    out += '=';
    out += boost::urls::encode(value, boost::urls::unreserved_chars);
  }
  return out;
}

HttpReply Manage(unsigned short port, const std::string& route,
                 const std::vector<std::pair<std::string, std::string>>& params) {
  std::string target = "/api/v1/manage/grade/" + route;
  if (!params.empty()) {
    target += '?';
    target += Query(params);
  }
  return HttpGet(port, target);
}

struct WsClient::Impl {
  net::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer buffer;
  bool closed = false;
  bool reading = false;  // a read stays pending across Read calls: cancelling would break the stream
  // Empty while a read is pending. A value without an error means that buffer holds one whole
  // message.
  std::optional<beast::error_code> read_result;

  // Runs the io_context until done() or the deadline.
  template <class Done>
  bool RunUntil(Done done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // done() is tested before the clock, so an operation that has already finished counts even
    // with a timeout of zero.
    while (!done()) {
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      // A context that ran out of work stays stopped, and without the restart the next run would
      // return at once.
      ioc.restart();
      ioc.run_one_for(deadline - now);
    }
    return true;
  }
};

WsClient::WsClient(unsigned short port, const std::string& path, const WsOptions& options)
    : impl_(std::make_unique<Impl>()) {
  auto& lowest = beast::get_lowest_layer(impl_->ws);
  lowest.expires_after(std::chrono::seconds(10));
  BindFrom(lowest.socket(), options.from);
  lowest.connect(Local(port));
  // The headers are set after the cookie, so a Cookie entry among them replaces options.cookie.
  impl_->ws.set_option(websocket::stream_base::decorator([options](websocket::request_type& req) {
    if (!options.cookie.empty()) req.set(bhttp::field::cookie, options.cookie);
    for (const auto& [name, value] : options.headers) req.set(name, value);
  }));
  impl_->ws.handshake("127.0.0.1:" + std::to_string(port), path);
  // The asynchronous operations that follow obey the stream's expiry, so the one set before
  // connecting would cut off a longer session.
  lowest.expires_never();
  impl_->ws.text(true);
}

// Drops the TCP connection without a WebSocket closing handshake. Nothing runs the io_context any
// more, so the handler of a pending read is discarded, not called.
WsClient::~WsClient() {
  beast::error_code ignored;
  beast::get_lowest_layer(impl_->ws).socket().close(ignored);
}

void WsClient::Send(const std::string& text) {
  bool done = false;
  beast::error_code result;
  impl_->ws.async_write(net::buffer(text), [&](beast::error_code ec, std::size_t) {
    done = true;
    result = ec;
  });
  if (!impl_->RunUntil([&] { return done; }, std::chrono::seconds(5)))
    throw std::runtime_error("websocket write timed out");
  if (result) throw std::runtime_error("websocket write failed: " + result.message());
}

// Returns once the frame is written, without waiting for the pong. Neither an error nor a time-out
// is reported.
void WsClient::Ping() {
  bool done = false;
  impl_->ws.async_ping({}, [&](beast::error_code) { done = true; });
  impl_->RunUntil([&] { return done; }, std::chrono::seconds(5));
}

std::optional<std::string> WsClient::Read(std::chrono::milliseconds timeout) {
  if (impl_->closed) return std::nullopt;
  // After a time-out the earlier read is still under way; a stream allows one read at a time, so
  // this call only goes on waiting for it.
  if (!impl_->reading) {
    impl_->reading = true;
    impl_->read_result.reset();
    impl_->ws.async_read(impl_->buffer, [impl = impl_.get()](beast::error_code ec, std::size_t) {
      impl->read_result = ec;
    });
  }
  if (!impl_->RunUntil([&] { return impl_->read_result.has_value(); }, timeout)) return std::nullopt;
  impl_->reading = false;
  // Any read error counts as closed, not just a close frame, and every later Read then returns at
  // once.
  if (*impl_->read_result) {
    impl_->closed = true;
    return std::nullopt;
  }
  std::string message = beast::buffers_to_string(impl_->buffer.data());
  // The next read appends to the buffer, so this message has to leave it first.
  impl_->buffer.consume(impl_->buffer.size());
  return message;
}

bool WsClient::WaitClosed(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!impl_->closed) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Messages that arrive meanwhile are read and thrown away; only a failing read sets closed.
    Read(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
  }
  return true;
}

}  // namespace grade::test
