#include "http/server.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "host/log.hpp"
#include "http/access.hpp"

namespace grade::http {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(120);
// A new connection must complete its first request (or WebSocket handshake) by then: idle sockets that
// never ask for anything would otherwise hold descriptors for the whole idle timeout.
constexpr auto kFirstRequestTimeout = std::chrono::seconds(10);
// Out of descriptors, accepting again at once only spins: wait for connections to close.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);
constexpr std::size_t kDiscardBytes = 64 * 1024;

// The request log: one line per request on standard output, written in one call. The time stamp is
// formatted once a second per thread; formatting it per request cost as much as parsing the request.
void LogRequest(const Request& req, unsigned status, std::chrono::steady_clock::duration took,
                const std::string& remote) {
  thread_local std::time_t stamped = -1;
  thread_local char when[32];
  thread_local std::string line;
  const std::time_t now = std::time(nullptr);
  if (now != stamped) {
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y/%m/%d - %H:%M:%S", &local);
    stamped = now;
  }
  char number[24];
  line.assign("[http] ");
  line += when;
  line += " | ";
  line.append(number, std::to_chars(number, number + sizeof number, status).ptr);
  line += " | ";
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  line.append(number, std::to_chars(number, number + sizeof number, micros).ptr);
  line += "us | ";
  line += remote;
  line += " | ";
  line += req.method_string();
  line += " \"";
  // Secrets in a query (a judge's key) never reach the log.
  const std::string_view target = req.target();
  if (target.find('?') == std::string_view::npos) line += target;
  else line += MaskSecrets(target);
  line += "\"\n";
  // One call per line, so that lines of concurrent requests never interleave.
  std::fwrite(line.data(), 1, line.size(), stdout);
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, std::shared_ptr<const RouteTable> routes)
      : stream_(std::move(socket)), routes_(std::move(routes)) {
    boost::system::error_code ec;
    auto endpoint = stream_.socket().remote_endpoint(ec);
    if (!ec) {
      auto address = endpoint.address();
      // The dual-stack listener sees IPv4 peers as mapped IPv6 addresses: name them as they are.
      if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
      remote_ = address.to_string();
    }
  }

  void Run() { net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->DoRead(); }); }

 private:
  void DoRead() {
    parser_.emplace();
    parser_->body_limit(kMaxBodyBytes);
    stream_.expires_after(served_ ? kIdleTimeout : kFirstRequestTimeout);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    // The parser refuses a declared length over the limit while reading the header.
    if (ec == bhttp::error::body_limit) return TooLarge();
    if (ec == bhttp::error::header_limit) return HeadTooLarge();
    if (ec) return Close(ec);
    served_ = true;
    started_ = std::chrono::steady_clock::now();
    auto& req = parser_->get();
    if (auto length = parser_->content_length(); length && *length > kMaxBodyBytes) return TooLarge();
    if (beast::iequals(req[bhttp::field::expect], "100-continue")) {
      auto cont = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, req.version());
      return bhttp::async_write(stream_, *cont, [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
        if (ec) return self->Close(ec);
        self->DoReadBody();
      });
    }
    if (parser_->is_done()) return Handle();  // no body: skip a read that would find nothing
    DoReadBody();
  }

  void DoReadBody() {
    stream_.expires_after(kIdleTimeout);
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec == bhttp::error::body_limit) return TooLarge();
    if (ec) return Close(ec);
    Handle();
  }

  void Handle() {
    Request req = parser_->release();
    Context ctx(req);
    ctx.SetRemoteAddress(remote_);
    if (beast::websocket::is_upgrade(req)) {
      if (const UpgradeHandler* upgrade = Guard(ctx, [&] { return routes_->FindUpgrade(ctx); })) {
        stream_.expires_never();
        (*upgrade)(std::move(stream_), std::move(req));
        return;  // the connection belongs to the WebSocket side now
      }
      if (!ctx.HasReply()) Guard(ctx, [&] { routes_->Dispatch(ctx); return true; });
    } else {
      Guard(ctx, [&] { routes_->Dispatch(ctx); return true; });
    }
    if (!ctx.HasReply()) ctx.ReplyEmpty(bhttp::status::ok);
    // The reply follows the request's wish (Context::Reply sets it from the request).
    keep_alive_ = req.keep_alive();
    LogRequest(req, ctx.Status(), std::chrono::steady_clock::now() - started_, remote_);
    if (auto wire = ctx.TakeTextReplyWire()) {
      wire_ = std::move(*wire);
      net::async_write(stream_, net::buffer(wire_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->OnWrite(ec);
      });
      return;
    }
    auto reply = std::move(*ctx.TakeReply());
    keep_alive_ = reply.keep_alive();
    beast::async_write(stream_, std::move(reply), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->OnWrite(ec);
    });
  }

  // Runs a step of the request; a fault becomes 500 with an empty body, an error entry with its stack
  // (one line without a stack for a fault of the input) and its text on standard error.
  template <class F>
  auto Guard(Context& ctx, F&& step) -> decltype(step()) {
    try {
      return step();
    } catch (...) {
      Recover();
      std::cerr << "[recovery] panic recovered: " << FaultText(std::current_exception()) << "\n";
    }
    ctx.TakeReply();
    ctx.ReplyEmpty(bhttp::status::internal_server_error);
    return {};
  }

  void OnWrite(beast::error_code ec) {
    if (ec) return Close(ec);
    if (!keep_alive_) return Close({});
    DoRead();
  }

  // The parser's head limit (8 KiB) was passed: 414 when the request line alone is that long.
  void HeadTooLarge() {
    const auto head = std::string_view(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    const bool long_target = head.find("\r\n") == std::string_view::npos;
    Refuse(long_target ? bhttp::status::uri_too_long : bhttp::status::request_header_fields_too_large,
           long_target ? "request target too long" : "request header fields too large");
  }

  void TooLarge() { Refuse(bhttp::status::payload_too_large, "request body too large"); }

  void Refuse(bhttp::status status, std::string_view text) {
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>(status, 11);
    res->set(bhttp::field::content_type, "text/plain");
    res->body() = text;
    res->keep_alive(false);
    res->prepare_payload();
    bhttp::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
      if (ec) return self->Close(ec);
      // Lingering close: keep reading what the client still sends, so that it gets to read the 413
      // instead of a reset in the middle of its upload.
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      self->stream_.expires_after(std::chrono::seconds(30));
      self->discard_ = std::make_unique<char[]>(kDiscardBytes);
      self->DoDiscard();
    });
  }

  void DoDiscard() {
    stream_.async_read_some(net::buffer(discard_.get(), kDiscardBytes), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->stream_.close();
      self->DoDiscard();
    });
  }

  void Close(beast::error_code) {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::unique_ptr<char[]> discard_;  // only while draining a refused body
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::shared_ptr<const RouteTable> routes_;
  std::string remote_;
  std::string wire_;  // a text reply while it is written
  std::chrono::steady_clock::time_point started_;
  bool keep_alive_ = false;
  bool served_ = false;  // a request of this connection got this far before
};

}  // namespace

Server::Server(net::io_context& ioc, std::shared_ptr<const RouteTable> routes)
    : ioc_(ioc), acceptor_(net::make_strand(ioc)), accept_pause_(acceptor_.get_executor()), routes_(std::move(routes)) {}

Server::Server(net::io_context& ioc) : Server(ioc, nullptr) {}

boost::system::result<void, std::string> Server::Listen(std::string_view port_text) {
  unsigned port = 0;
  auto [end, parsed] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (parsed != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
    return "listen tcp: invalid port \"" + std::string(port_text) + "\"";

  beast::error_code ec;
  auto open = [&](tcp::endpoint endpoint, bool dual_stack) {
    ec = {};
    acceptor_.open(endpoint.protocol(), ec);
    if (ec) return false;
    if (dual_stack) acceptor_.set_option(net::ip::v6_only(false), ec);
    acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      beast::error_code ignored;
      acceptor_.close(ignored);
      return false;
    }
    return true;
  };
  if (!open({tcp::v6(), static_cast<unsigned short>(port)}, true) &&
      !open({tcp::v4(), static_cast<unsigned short>(port)}, false))
    return "listen tcp :" + std::string(port_text) + ": " + ec.message();
  if (routes_) DoAccept();
  return {};
}

void Server::Serve(std::shared_ptr<const RouteTable> routes) {
  routes_ = std::move(routes);
  DoAccept();
}

unsigned short Server::Port() const {
  beast::error_code ec;
  return acceptor_.local_endpoint(ec).port();
}

void Server::DoAccept() {
  acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
    if (!ec) {
      socket.set_option(tcp::no_delay(true), ec);
      std::make_shared<Session>(std::move(socket), routes_)->Run();
    } else if (ec == net::error::operation_aborted) {
      return;
    } else if (ec == net::error::no_descriptors || ec.value() == ENFILE || ec == net::error::no_buffer_space ||
               ec == net::error::no_memory) {
      // The pending connection stays queued; the idle ones time out and give their descriptors back.
      accept_pause_.expires_after(kAcceptPause);
      accept_pause_.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) DoAccept();
      });
      return;
    }
    DoAccept();  // any other failed accept must not stop the server
  });
}

}  // namespace grade::http
