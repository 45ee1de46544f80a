// One WebSocket connection: reads and handles one message at a time, writes its queue one message at a
// time, and closes through the hub. Everything here runs on the connection's strand.
#include "ws/endpoint.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/parse.hpp>

#include <iterator>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/log.hpp"
#include "http/access.hpp"
#include "ws/detail/print_line.hpp"
#include "ws/detail/text.hpp"

namespace grade::ws {
namespace detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

struct EndpointState {
  Routes routes;
  ConnOptions options;
};

namespace {

constexpr std::size_t kMessageMax = 2048;
constexpr std::size_t kBufferBytes = 1024;

// The connection whose handler is running on this thread: its own replies skip the strand hop, keep
// their order and are never refused.
thread_local const Conn* handling = nullptr;

const Message& Pong() {
  static const Message msg = MakeMessage("pong");
  return msg;
}
const Message& BadRequest() {
  static const Message msg = MakeMessage("参数错误");
  return msg;
}

using Strand = net::strand<net::io_context::executor_type>;

// The HTTP server hands over each connection on a strand of its own; otherwise one is made, and every
// completion is bound to it either way.
Strand StrandOf(const net::any_io_executor& ex) {
  if (auto* strand = ex.target<Strand>()) return *strand;
  return net::make_strand(static_cast<net::io_context&>(net::query(ex, net::execution::context)));
}

Router RouteOf(const boost::json::object& request) {
  auto* route = request.if_contains("route");
  if (!route || !route->is_object()) throw InputFault("message route is missing or not an object");
  auto* class_name = route->as_object().if_contains("class");
  if (!class_name || !class_name->is_string()) throw InputFault("route class is missing or not a string");
  auto* type = route->as_object().if_contains("type");
  if (!type || !type->is_string()) throw InputFault("route type is missing or not a string");
  return Router{std::string(class_name->as_string()), std::string(type->as_string())};
}

}  // namespace

class ConnSend final : public Send {
 public:
  explicit ConnSend(std::weak_ptr<Conn> conn) : conn_(std::move(conn)) {}
  void Push(Message msg) override;
  void Closed() noexcept { MarkClosed(); }

 private:
  std::weak_ptr<Conn> conn_;
};

class Conn : public std::enable_shared_from_this<Conn> {
 public:
  // The HTTP session's stream gives up its socket: its deadline timer and bookkeeping would stay with
  // every idle connection, while the connection keeps its deadlines with timers of its own.
  Conn(beast::tcp_stream&& stream, std::shared_ptr<const EndpointState> state)
      : ws_(stream.release_socket()),
        strand_(StrandOf(ws_.get_executor())),
        read_timer_(strand_),
        write_timer_(strand_),
        state_(std::move(state)) {}

  static std::shared_ptr<Conn> Create(beast::tcp_stream&& stream, std::shared_ptr<const EndpointState> state) {
    auto conn = std::make_shared<Conn>(std::move(stream), std::move(state));
    conn->send_ = std::make_shared<ConnSend>(conn);
    conn->ctx_.emplace(conn->send_, NewRoomContain());
    conn->ctx_->hold_ = [weak = std::weak_ptr<Conn>(conn)] {
      return Resume([self = weak.lock()](bool keep_open) {
        if (!self) return;
        net::post(self->strand_, [self, keep_open] { self->OnResumed(keep_open); });
      });
    };
    return conn;
  }

  void Start(http::Request&& req) {
    boost::system::error_code ec;
    auto remote = ws_.next_layer().remote_endpoint(ec);
    if (!ec) ctx_->peer_.address = http::PeerAddressText(remote.address());
    ctx_->peer_.cookie = std::string(req[http::bhttp::field::cookie]);
    net::dispatch(strand_, [self = shared_from_this(), req = std::make_shared<http::Request>(std::move(req))] {
      self->DoAccept(req);
    });
  }

  // From any thread: own replies are queued at once, anything else hops onto the strand.
  static void Push(const std::shared_ptr<Conn>& conn, Message msg) {
    if (handling == conn.get()) return conn->Enqueue(std::move(msg), true);
    // Deferred: from an I/O thread (the hub handing out a slice of a room) the hand-overs gather in that
    // thread's own queue and join the shared one together when the slice is done, instead of taking the
    // shared queue's lock once per member; from any other thread this is a plain post.
    net::defer(conn->strand_, [conn, msg = std::move(msg)]() mutable { conn->Enqueue(std::move(msg), false); });
  }

 private:
  void DoAccept(const std::shared_ptr<http::Request>& req) {
    // Pushes are small and latency-bound: never hold one back waiting for the peer's delayed ACK.
    beast::error_code ignored;
    ws_.next_layer().set_option(net::ip::tcp::no_delay(true), ignored);
    // Our own timers keep the deadlines; Beast's would send pings of its own.
    ws_.set_option(websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(),
                                                   false});
    ws_.read_message_max(kMessageMax);
    ws_.write_buffer_bytes(kBufferBytes);
    ws_.auto_fragment(false);  // each message goes out as it was serialised, in one frame
    // Beast answers a ping with a pong itself; a ping also counts as keep-alive.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::ping) RenewReadDeadline();
    });
    ws_.async_accept(*req, net::bind_executor(strand_, [self = shared_from_this(), req](beast::error_code ec) {
                       self->OnAccept(ec);
                     }));
  }

  void OnAccept(beast::error_code ec) {
    if (ec) {
      PrintLine(ec.message());
      CloseSocket();
      return;
    }
    RenewReadDeadline();
    ArmReadTimer();
    DoRead();
  }

  // An idle connection waits for its next message without a message buffer: the wait reads the message's
  // first byte into the connection itself, and only then is a buffer taken for the rest.
  void DoRead() {
    read_pending_ = true;
    ws_.async_read_some(net::buffer(&first_byte_, 1),
                        net::bind_executor(strand_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                          self->OnFirstByte(ec, n);
                        }));
  }

  void OnFirstByte(beast::error_code ec, std::size_t n) {
    has_first_byte_ = n == 1;
    if (ec || finished_ || ws_.is_message_done()) return OnRead(ec);
    ws_.async_read(buffer_, net::bind_executor(strand_, [self = shared_from_this()](beast::error_code ec,
                                                                                    std::size_t) {
                     self->OnRead(ec);
                   }));
  }

  void OnRead(beast::error_code ec) {
    read_pending_ = false;
    if (finished_) return;
    if (ec) {
      LogReadError(ec);
      return Finish();
    }
    std::string text;
    text.reserve(buffer_.size() + 1);
    if (has_first_byte_) text.push_back(static_cast<char>(first_byte_));
    text += beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    buffer_.shrink_to_fit();  // released until the next message starts

    bool keep_open = false;
    handling = this;
    try {
      keep_open = Handle(text);
    } catch (...) {
      Recover();
    }
    handling = nullptr;
    Release(*ctx_);
    if (!keep_open) return Finish();
    if (ctx_->held_) return;  // the handler's Resume continues
    MaybeRead();
  }

  // Frees the handled message, so that an idle connection keeps none of it (a held handler has taken
  // copies of what it still needs).
  static void Release(Context& ctx) {
    ctx.request_ = {};
    std::string().swap(ctx.text_);
    ctx.params_.reset();
  }

  // One message; false closes the connection.
  bool Handle(std::string_view raw) {
    std::string text = NormaliseText(raw);
    if (text == "ping" || text == "PING") {
      Enqueue(Pong(), true);
      RenewReadDeadline();
      return true;
    }
    boost::system::error_code ec;
    auto value = boost::json::parse(text, ec);
    if (ec || !value.is_object()) {
      Enqueue(BadRequest(), true);
      return true;
    }
    auto& ctx = *ctx_;
    ctx.route_ = RouteOf(value.as_object());
    ctx.request_ = std::move(value.as_object());
    ctx.text_ = std::move(text);
    ctx.params_.reset();
    ctx.held_ = false;

    const auto& route = ctx.route_;
    std::string path = "/" + route.class_name + "/" + route.type;
    if (route.class_name.find("Pc", 1) != std::string::npos)  // big-screen commands are logged
      NewLog().Info("websocket接口访问:" + path, http::MaskSecrets(ctx.text_));
    auto* handler = state_->routes.Find(path);
    if (!handler) {
      PrintLine("未匹配到路由:" + path);
      return true;
    }
    (*handler)(ctx);
    return true;
  }

  void OnResumed(bool keep_open) {
    if (finished_ || !ctx_->held_) return;
    ctx_->held_ = false;
    if (!keep_open) return Finish();
    MaybeRead();
  }

  bool QueueFull() const {
    return queue_.size() >= send_->QueueLimit() || queued_bytes_ >= send_->QueueByteLimit();
  }

  // The next read waits while this connection's own replies fill its queue.
  void MaybeRead() {
    if (QueueFull()) {
      read_paused_ = true;
      return;
    }
    DoRead();
  }

  void LogReadError(beast::error_code ec) {
    if (read_timed_out_) ec = beast::error::timeout;
    std::string text = ec.message();
    if (ec == websocket::error::closed) {
      // The peer's close: only the ordinary codes are worth an entry.
      auto code = ws_.reason().code;
      if (code != websocket::close_code::normal && code != websocket::close_code::going_away) return;
      text = "close " + std::to_string(code) + " " + std::string(ws_.reason().reason.data(), ws_.reason().reason.size());
    }
    // One empty extra value: the entry's data reads "<nil>".
    NewLog().Error("读取消息异常:" + text, nullptr);
  }

  void RenewReadDeadline() { read_deadline_ = Clock::now() + state_->options.read_timeout; }

  // One pending wait at a time; a renewal only moves the deadline, the wait re-arms when it fires early.
  void ArmReadTimer() {
    read_timer_.expires_at(read_deadline_);
    read_timer_.async_wait(net::bind_executor(
        strand_, [self = shared_from_this()](beast::error_code ec) { self->OnReadTimer(ec); }));
  }

  void OnReadTimer(beast::error_code ec) {
    if (ec || finished_ || socket_closed_) return;
    if (Clock::now() < read_deadline_) return ArmReadTimer();
    read_timed_out_ = true;
    CloseSocket();  // a pending read fails and ends the connection
    if (!read_pending_) {
      LogReadError(beast::error::timeout);
      Finish();
    }
  }

  void Enqueue(Message msg, bool own) {
    if (finished_) return;
    if (!own && (queue_.size() >= send_->QueueLimit() ||
                 (!queue_.empty() && queued_bytes_ + msg->size() > send_->QueueByteLimit()))) {
      // A peer that stops reading must not hold up the hub or anyone else, nor grow the server: drop it;
      // its page reconnects.
      NewLog().Error("发送队列已满，关闭连接", send_->RoomId(), send_->Id());
      CloseSocket();
      return Finish();
    }
    queued_bytes_ += msg->size();
    queue_.push_back(std::move(msg));
    if (!writing_) DoWrite();
  }

  void DoWrite() {
    writing_ = true;
    write_deadline_ = Clock::now() + state_->options.write_timeout;
    ArmWriteTimer();
    ws_.text(true);
    ws_.async_write(net::buffer(*queue_.front()),
                    net::bind_executor(strand_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      self->OnWrite(ec);
                    }));
  }

  void OnWrite(beast::error_code ec) {
    writing_ = false;
    if (ec) {
      // The reader's next read fails and closes; with no read pending, close here.
      CloseSocket();
      if (!read_pending_) Finish();
      return;
    }
    queued_bytes_ -= queue_.front()->size();
    queue_.pop_front();
    if (finished_) {
      if (unregistered_) SendClose();
      return;
    }
    if (!queue_.empty()) DoWrite();
    if (read_paused_ && !QueueFull() && !ctx_->held_) {
      read_paused_ = false;
      DoRead();
    }
  }

  void ArmWriteTimer() {
    if (write_timer_pending_) return;
    write_timer_pending_ = true;
    write_timer_.expires_at(write_deadline_);
    write_timer_.async_wait(net::bind_executor(
        strand_, [self = shared_from_this()](beast::error_code ec) { self->OnWriteTimer(ec); }));
  }

  void OnWriteTimer(beast::error_code ec) {
    write_timer_pending_ = false;
    if (ec || socket_closed_ || (!writing_ && !closing_)) return;
    if (Clock::now() < write_deadline_) return ArmWriteTimer();
    CloseSocket();  // the write fails, and the connection closes through the reader
    if (!read_pending_) Finish();
  }

  // The close path: out of the room first, then the queue is dropped and a close frame goes out.
  void Finish() {
    if (finished_) return;
    finished_ = true;
    send_->Closed();  // the hub skips this member from now on
    read_timer_.cancel();
    ctx_->Hub().Unregister(send_, [self = shared_from_this()] {
      net::post(self->strand_, [self] { self->OnUnregistered(); });
    });
  }

  void OnUnregistered() {
    unregistered_ = true;
    // Messages still queued are not written; one being written finishes first.
    if (writing_) {
      queue_.erase(std::next(queue_.begin()), queue_.end());
      queued_bytes_ = queue_.front()->size();
      return;
    }
    queue_.clear();
    queued_bytes_ = 0;
    SendClose();
  }

  void SendClose() {
    if (socket_closed_ || !ws_.is_open()) return CloseSocket();
    closing_ = true;
    write_deadline_ = Clock::now() + state_->options.write_timeout;
    ArmWriteTimer();
    ws_.async_close(websocket::close_reason{},
                    net::bind_executor(strand_, [self = shared_from_this()](beast::error_code) {
                      self->CloseSocket();
                    }));
  }

  void CloseSocket() {
    if (socket_closed_) return;
    socket_closed_ = true;
    beast::error_code ignored;
    ws_.next_layer().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    ws_.next_layer().close(ignored);
    read_timer_.cancel();
    write_timer_.cancel();
  }

  websocket::stream<net::ip::tcp::socket, false> ws_;  // no compression: none of its state per connection
  Strand strand_;
  net::steady_timer read_timer_, write_timer_;
  Clock::time_point read_deadline_, write_deadline_;
  beast::flat_buffer buffer_;
  unsigned char first_byte_ = 0;
  bool has_first_byte_ = false;
  // Front is being written while writing_. A list, as an empty deque still holds a block of its own:
  // most connections are idle with nothing queued.
  std::list<Message> queue_;
  std::size_t queued_bytes_ = 0;  // of the messages in queue_
  std::shared_ptr<const EndpointState> state_;
  std::shared_ptr<ConnSend> send_;
  std::optional<Context> ctx_;
  bool read_pending_ = false, read_paused_ = false, read_timed_out_ = false;
  bool writing_ = false, write_timer_pending_ = false, closing_ = false;
  bool finished_ = false, unregistered_ = false, socket_closed_ = false;
};

void ConnSend::Push(Message msg) {
  if (auto conn = conn_.lock()) Conn::Push(conn, std::move(msg));
}

}  // namespace detail

Endpoint::Endpoint(Routes routes, ConnOptions options)
    : state_(std::make_shared<const detail::EndpointState>(detail::EndpointState{std::move(routes), options})) {}

void Endpoint::Accept(boost::beast::tcp_stream&& stream, http::Request&& req) const {
  detail::Conn::Create(std::move(stream), state_)->Start(std::move(req));
}

http::UpgradeHandler Endpoint::Handler() const {
  return [state = state_](boost::beast::tcp_stream&& stream, http::Request&& req) {
    detail::Conn::Create(std::move(stream), state)->Start(std::move(req));
  };
}

}  // namespace grade::ws
