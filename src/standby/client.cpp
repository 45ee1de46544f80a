/*
 * Sends GET and POST requests over one TCP connection that stays open between calls. Parse is the
 * way to get a Client and splits the URL into host and port; the first Send opens the connection.
 * Get, PostJson and SignIn all go through Send, and SignIn keeps the cookie that later requests
 * carry. Nothing here locks, so one Client belongs to one thread at a time.
 */
#include "standby/client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/object.hpp>

#include <algorithm>
#include <cctype>

namespace grade::standby {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

// Names are matched exactly, so pass them in lower case, as Send stores them. A missing header and
// an empty one both give an empty string.
std::string Reply::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// The stream works on ioc, so ioc is declared first and destroyed last. Behind the pointer both
// keep their address when a Client is moved.
struct Client::Impl {
  net::io_context ioc;
  std::unique_ptr<beast::tcp_stream> stream;
};

Client::Client() : impl_(std::make_unique<Impl>()) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

boost::system::result<Client, std::string> Client::Parse(const std::string& url) {
  constexpr std::string_view scheme = "http://";
  std::string rest = url;
  if (!rest.starts_with(scheme)) return std::string("GRADE_FOLLOW 应为 http://主机:端口");
  rest = rest.substr(scheme.size());
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  // The last colon splits off the port, so a bracketed IPv6 host keeps its own colons:
  // primary:8080 gives host primary and port 8080.
  const auto colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size() || rest.find('/') != std::string::npos)
    return std::string("GRADE_FOLLOW 应为 http://主机:端口");
  std::string host = rest.substr(0, colon), port = rest.substr(colon + 1);
  if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }) || port.size() > 5)
    return std::string("GRADE_FOLLOW 的端口无效");
  // The resolver wants an IPv6 host without brackets; Send puts them back for the Host header, and
  // url_ keeps them.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  Client client;
  client.url_ = "http://" + rest;
  client.host_ = std::move(host);
  client.port_ = std::move(port);
  return client;
}

void Client::Close() {
  if (!impl_->stream) return;
  beast::error_code ignored;
  impl_->stream->socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  // A null stream is what tells Send to connect again, so each failure path there goes through
  // Close.
  impl_->stream.reset();
}

boost::system::result<Reply, std::string> Client::Send(const std::string& method, const std::string& target,
                                                       const std::string& body, std::chrono::milliseconds timeout) {
  // One retry on a fresh connection: a kept-alive one may have been closed by the server meanwhile.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool reused = impl_->stream != nullptr;
    beast::error_code ec;
    if (!impl_->stream) {
      impl_->stream = std::make_unique<beast::tcp_stream>(impl_->ioc);
      net::ip::tcp::resolver resolver(impl_->ioc);
      auto endpoints = resolver.resolve(host_, port_, ec);
      if (ec) {
        Close();
        return "无法解析 " + host_ + ": " + ec.message();
      }
      impl_->stream->expires_after(timeout);
      impl_->stream->connect(endpoints, ec);
      if (ec) {
        Close();
        return "无法连接 " + url_ + ": " + ec.message();
      }
      impl_->stream->socket().set_option(net::ip::tcp::no_delay(true), ec);
    }
    bhttp::request<bhttp::string_body> req{method == "POST" ? bhttp::verb::post : bhttp::verb::get, target, 11};
    req.set(bhttp::field::host, host_.find(':') != std::string::npos ? "[" + host_ + "]:" + port_ : host_ + ":" + port_);
    req.keep_alive(true);
    if (!cookie_.empty()) req.set(bhttp::field::cookie, cookie_);
    if (method == "POST") {
      req.set(bhttp::field::content_type, "application/json");
      req.body() = body;
    }
    // Sets Content-Length from the body, so it must come after the body is filled.
    req.prepare_payload();
    impl_->stream->expires_after(timeout);
    bhttp::write(*impl_->stream, req, ec);
    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    // 1 << 30 is 1 GiB: FetchCopy receives a whole database as one body, which the parser's
    // smaller default limit could refuse.
    parser.body_limit(std::uint64_t{1} << 30);
    if (!ec) bhttp::read(*impl_->stream, buffer, parser, ec);
    if (ec) {
      Close();
      // Close has emptied the stream, so the second attempt has reused false and returns either
      // way. A request can reach the server twice if the connection breaks after the write.
      if (reused && ec != beast::error::timeout) continue;
      return "请求 " + url_ + target.substr(0, target.find('?')) + " 失败: " + ec.message();
    }
    auto res = parser.release();
    Reply reply;
    reply.status = res.result_int();
    reply.body = std::move(res.body());
    for (const auto& field : res) {
      std::string name(field.name_string());
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      // A field that occurs more than once keeps its last value.
      reply.headers[name] = std::string(field.value());
    }
    if (!res.keep_alive()) Close();
    return reply;
  }
  return std::string("请求失败");
}

boost::system::result<Reply, std::string> Client::Get(const std::string& target, std::chrono::milliseconds timeout) {
  return Send("GET", target, {}, timeout);
}

boost::system::result<Reply, std::string> Client::PostJson(const std::string& target, const std::string& body,
                                                           std::chrono::milliseconds timeout) {
  return Send("POST", target, body, timeout);
}

boost::system::result<void, std::string> Client::SignIn(const std::string& password) {
  auto reply = PostJson("/api/v1/organiser/signIn",
                        boost::json::serialize(boost::json::object{{"password", password}}), std::chrono::seconds(10));
  if (!reply) return reply.error();
  if (reply->status != 200) return "主机拒绝了管理员口令（HTTP " + std::to_string(reply->status) + "）";
  const auto set_cookie = reply->Header("set-cookie");
  const auto end = set_cookie.find(';');
  // Keeps only the name=value part: "sid=abc; Path=/" becomes "sid=abc". A missing header ends as
  // an empty cookie and the error below.
  cookie_ = set_cookie.substr(0, end);
  if (cookie_.empty()) return std::string("主机未给出会话");
  return {};
}

}  // namespace grade::standby
