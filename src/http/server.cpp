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
#include "http/connection_limit.hpp"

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
constexpr auto kRefusalLogInterval = std::chrono::seconds(60);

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
  // hold: the connection's place under the per-address limit, kept until the socket is gone.
  Session(tcp::socket&& socket, std::shared_ptr<const RouteTable> routes, std::string remote, ConnectionHold hold)
      : stream_(std::move(socket)), routes_(std::move(routes)), remote_(std::move(remote)), hold_(std::move(hold)) {}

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
    // Who asks and how much it may send are decided here, from the head: a body is read only when the
    // request may hand it over.
    head_ = HeadOf(req, remote_);
    const std::string_view target = req.target();
    const auto path = target.substr(0, target.find('?'));
    const auto limit = routes_->BodyLimit(path);
    if (auto length = parser_->content_length(); length && *length > limit) return TooLarge();
    parser_->body_limit(limit);  // a chunked body is counted as it arrives
    if (!parser_->is_done() && !CurrentAccess().AdmitsBody(path, head_)) {
      // Answered by the route's own refusal, from the head alone; the connection ends after it.
      body_unread_ = true;
      return Handle();
    }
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

  // A request and its context, kept together while a deferred request waits for its reply.
  struct Exchange {
    Exchange(Request&& r, RequestHead head) : req(std::move(r)), ctx(req, std::move(head)) {}
    Request req;
    Context ctx;
  };

  void Handle() {
    auto exchange = std::make_shared<Exchange>(parser_->release(), std::move(head_));
    Request& req = exchange->req;
    if (body_unread_) req.keep_alive(false);
    Context& ctx = exchange->ctx;
    // A handler that defers takes this out of the context; otherwise it goes at the end of this call, so
    // that the context never keeps itself alive through it.
    ctx.AllowDefer([self = shared_from_this(), exchange](Context::Step step) {
      net::post(self->stream_.get_executor(), [self, exchange, step = std::move(step)] {
        self->Guard(exchange->ctx, [&] { step(exchange->ctx); return true; });
        self->Respond(exchange->req, exchange->ctx);
      });
    });
    struct Forget {
      Context& ctx;
      ~Forget() { ctx.AllowDefer(nullptr); }
    } forget{ctx};
    if (beast::websocket::is_upgrade(req)) {
      if (const UpgradeHandler* upgrade = Guard(ctx, [&] { return routes_->FindUpgrade(ctx); })) {
        stream_.expires_never();
        (*upgrade)(std::move(stream_), std::move(req), std::move(hold_));
        return;  // the connection belongs to the WebSocket side now
      }
      if (!ctx.HasReply()) Guard(ctx, [&] { routes_->Dispatch(ctx); return true; });
    } else {
      Guard(ctx, [&] { routes_->Dispatch(ctx); return true; });
    }
    if (ctx.Deferred()) return;  // the handler's Later answers
    Respond(req, ctx);
  }

  void Respond(const Request& req, Context& ctx) {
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
    if (body_unread_) return Linger();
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
      self->Linger();
    });
  }

  // Lingering close after a refusal whose body was not read: keep reading and dropping what the client
  // still sends, so that it gets to read the answer instead of a reset in the middle of its upload.
  void Linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(30));
    discard_ = std::make_unique<char[]>(kDiscardBytes);
    DoDiscard();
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
  RequestHead head_;  // of the request being read
  ConnectionHold hold_;
  std::string wire_;  // a text reply while it is written
  std::chrono::steady_clock::time_point started_;
  bool keep_alive_ = false;
  bool served_ = false;  // a request of this connection got this far before
  bool body_unread_ = false;  // refused from its head: the connection ends after the answer
};

}  // namespace

Server::Server(net::io_context& ioc, std::shared_ptr<const RouteTable> routes)
    : ioc_(ioc),
      acceptor_(net::make_strand(ioc)),
      accept_pause_(acceptor_.get_executor()),
      routes_(std::move(routes)),
      refusal_log_(acceptor_.get_executor()) {}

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
      OnAccept(std::move(socket));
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

void Server::OnAccept(tcp::socket socket) {
  beast::error_code ec;
  const auto endpoint = socket.remote_endpoint(ec);
  if (ec) return;  // already gone
  auto remote = PeerAddressText(endpoint.address());
  ConnectionHold hold;
  auto& access = CurrentAccess();
  if (!access.Open() && !access.Trusted(remote)) {
    hold = limit_.Take(remote);
    if (!hold) {
      // A reset, not a close: at thousands a second, each closed socket would otherwise linger a minute
      // in the kernel's wait state.
      socket.set_option(net::socket_base::linger(true, 0), ec);
      socket.close(ec);
      return Refused(remote);
    }
  }
  socket.set_option(tcp::no_delay(true), ec);
  std::make_shared<Session>(std::move(socket), routes_, std::move(remote), std::move(hold))->Run();
}

// The first refusal of an address is logged at once, later ones as a count once a minute: a flood of
// connections must not become a flood of log lines.
void Server::Refused(const std::string& address) {
  const auto now = std::chrono::steady_clock::now();
  auto [it, fresh] = refusals_.try_emplace(address);
  if (!fresh) {
    ++it->second.unlogged;
    return;
  }
  it->second.logged = now;
  NewLog().Error("来自同一地址的连接数已达上限，新连接被拒绝", address, "limit=" + std::to_string(limit_.PerAddress()));
  if (refusals_.size() == 1) DoLogRefusals();
}

void Server::DoLogRefusals() {
  refusal_log_.expires_after(kRefusalLogInterval);
  refusal_log_.async_wait([this](beast::error_code ec) {
    if (ec) return;
    const auto now = std::chrono::steady_clock::now();
    for (auto it = refusals_.begin(); it != refusals_.end();) {
      auto& record = it->second;
      if (record.unlogged > 0) {
        NewLog().Error("来自同一地址的连接数已达上限，一分钟内拒绝的连接", it->first,
                       "refused=" + std::to_string(record.unlogged), "limit=" + std::to_string(limit_.PerAddress()));
        record.unlogged = 0;
        record.logged = now;
        ++it;
      } else if (now - record.logged >= kRefusalLogInterval) {
        it = refusals_.erase(it);
      } else {
        ++it;
      }
    }
    if (!refusals_.empty()) DoLogRefusals();
  });
}

}  // namespace grade::http
