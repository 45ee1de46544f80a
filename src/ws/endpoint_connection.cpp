// One WebSocket connection: reads and handles one message at a time, writes its queue one message at a
// time, and closes through the hub. Everything here runs on the connection's strand, except a message
// sent straight into an idle connection's socket by whoever delivers it (ConnSend).
#include "ws/endpoint.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/write.hpp>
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

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <iterator>
#include <list>
#include <mutex>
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

// The sending side whose connection's handler is running on this thread: its own replies keep their order
// and are never refused.
thread_local const Send* handling = nullptr;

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

// The first bytes of a server's frame holding one whole text message (unmasked, FIN set): what the
// WebSocket stream writes for a message, so that messages sent past it look the same on the wire.
struct FrameHeader {
  explicit FrameHeader(std::size_t payload) {
    bytes[0] = 0x81;
    if (payload < 126) {
      bytes[1] = static_cast<unsigned char>(payload);
      size = 2;
    } else if (payload <= 0xffff) {
      bytes[1] = 126;
      bytes[2] = static_cast<unsigned char>(payload >> 8);
      bytes[3] = static_cast<unsigned char>(payload);
      size = 4;
    } else {
      bytes[1] = 127;
      for (int i = 0; i < 8; ++i) bytes[2 + i] = static_cast<unsigned char>(payload >> (56 - 8 * i));
      size = 10;
    }
  }
  unsigned char bytes[10];
  std::size_t size;
};

// Bytes the WebSocket stream writes itself (the handshake's answer, pongs, close frames), waiting for
// their turn on the socket.
struct StreamWrite {
  // Constructed in place: Boost 1.81's any_completion_handler cannot be move-assigned (it would wrap itself).
  template <class Handler>
  StreamWrite(std::string b, Handler&& h) : bytes(std::move(b)), handler(std::forward<Handler>(h)) {}
  std::string bytes;
  net::any_completion_handler<void(beast::error_code, std::size_t)> handler;
};

// The sending side and the outgoing queue of one connection. A message for a connection with nothing
// queued or being written goes straight into its socket from whichever thread delivers it (the hub's
// lines hand a room out on every I/O thread this way, without a hop per member); only what the socket
// cannot take at once waits in the queue for the connection's own writer, and everything after it
// queues behind it, so the order stays. Everything here is guarded by mutex_.
class ConnSend final : public Send {
 public:
  explicit ConnSend(std::weak_ptr<Conn> conn) : conn_(std::move(conn)) {}
  void Push(Message msg) override { Deliver(msg); }
  void Deliver(const Message& msg) override;
  void Closed() noexcept { MarkClosed(); }

  // Direct sends may use the socket from now on / no longer (before the descriptor is closed).
  void Open(int fd);
  void Detach();
  // While the connection's handler runs, others' messages wait until it returns, behind its own replies.
  void BeginHandling();
  void EndHandling();
  // Queues the stream's own bytes behind any message being written (on the connection's strand).
  void QueueStreamWrite(std::unique_ptr<StreamWrite> write);

 private:
  friend class Conn;
  void Kick();
  void Overflowed();

  std::weak_ptr<Conn> conn_;
  std::mutex mutex_;
  int fd_ = -1;           // while direct sends may use the socket
  bool writing_ = false;  // the connection's writer owns the socket's sending side
  bool closed_ = false;   // takes no more messages
  bool handling_ = false;
  std::list<Message> queue_;  // a list: an empty deque still holds a block, and most connections are idle
  std::list<Message> held_;   // others' messages that came while the handler ran
  std::size_t queued_bytes_ = 0;  // of both lists
  std::size_t front_sent_ = 0;  // bytes of the front message's frame already sent
  std::unique_ptr<StreamWrite> stream_write_;
};

// The socket under the WebSocket stream. The stream reads through it as usual, but its own writes wait
// in the connection's queue, so that they never interleave with a message sent directly from another
// thread; and it is closed only after direct sends have stopped using its descriptor.
class GatedSocket {
 public:
  using executor_type = net::ip::tcp::socket::executor_type;

  explicit GatedSocket(net::ip::tcp::socket&& socket) : socket_(std::move(socket)) {}
  executor_type get_executor() noexcept { return socket_.get_executor(); }
  net::ip::tcp::socket& socket() noexcept { return socket_; }
  void Gate(ConnSend* send) noexcept { send_ = send; }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return socket_.async_read_some(buffers, std::forward<Handler>(handler));
  }

  template <class Buffers, class Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    return net::async_initiate<Handler, void(beast::error_code, std::size_t)>(
        [send = send_](auto handler, const Buffers& buffers) {
          send->QueueStreamWrite(std::make_unique<StreamWrite>(beast::buffers_to_string(buffers), std::move(handler)));
        },
        handler, buffers);
  }

  friend void beast_close_socket(GatedSocket& s) {
    s.send_->Detach();
    beast::error_code ignored;
    s.socket_.close(ignored);
  }

  template <class TeardownHandler>
  friend void async_teardown(beast::role_type role, GatedSocket& s, TeardownHandler&& handler) {
    s.send_->Detach();
    websocket::async_teardown(role, s.socket_, std::forward<TeardownHandler>(handler));
  }

 private:
  net::ip::tcp::socket socket_;
  ConnSend* send_ = nullptr;
};

class Conn : public std::enable_shared_from_this<Conn> {
  friend class ConnSend;

 public:
  // The HTTP session's stream gives up its socket: its deadline timer and bookkeeping would stay with
  // every idle connection, while the connection keeps its deadlines with timers of its own.
  Conn(beast::tcp_stream&& stream, std::shared_ptr<const EndpointState> state, http::ConnectionHold hold)
      : ws_(stream.release_socket()),
        strand_(StrandOf(ws_.get_executor())),
        read_timer_(strand_),
        write_timer_(strand_),
        state_(std::move(state)),
        hold_(std::move(hold)) {}

  static std::shared_ptr<Conn> Create(beast::tcp_stream&& stream, std::shared_ptr<const EndpointState> state,
                                      http::ConnectionHold hold) {
    auto conn = std::make_shared<Conn>(std::move(stream), std::move(state), std::move(hold));
    conn->send_ = std::make_shared<ConnSend>(conn);
    conn->ws_.next_layer().Gate(conn->send_.get());
    conn->ctx_.emplace(conn->send_, NewRoomContain());
    conn->ctx_->hold_ = [weak = std::weak_ptr<Conn>(conn)] {
      return Resume([self = weak.lock()](bool keep_open) {
        if (!self) return;
        net::post(self->strand_, [self, keep_open] { self->OnResumed(keep_open); });
      });
    };
    return conn;
  }

  ~Conn() {
    if (send_) send_->Detach();
  }

  void Start(http::Request&& req) {
    boost::system::error_code ec;
    auto remote = Socket().remote_endpoint(ec);
    ctx_->peer_ = http::HeadOf(req, ec ? std::string() : http::PeerAddressText(remote.address()));
    net::dispatch(strand_, [self = shared_from_this(), req = std::make_shared<http::Request>(std::move(req))] {
      self->DoAccept(req);
    });
  }

  // The writer: on the strand, while the sending side's writing_ is set. The stream's own bytes go first,
  // unless a message is partly sent already.
  void WriteNext() {
    auto& out = *send_;
    std::unique_lock lock(out.mutex_);
    if (out.stream_write_ && out.front_sent_ == 0) {
      auto write = std::move(out.stream_write_);
      lock.unlock();
      StartWrite(nullptr);
      auto buffer = net::buffer(write->bytes);
      return net::async_write(
          Socket(), buffer,
          net::bind_executor(strand_, [self = shared_from_this(), write = std::move(write)](beast::error_code ec,
                                                                                             std::size_t n) mutable {
            net::post(self->strand_, [handler = std::move(write->handler), ec, n]() mutable {
              std::move(handler)(ec, n);
            });
            self->OnWrite(ec, nullptr);
          }));
    }
    if (out.queue_.empty()) {
      out.writing_ = false;
      return;
    }
    Message msg = out.queue_.front();
    const std::size_t sent = out.front_sent_;
    lock.unlock();
    StartWrite(msg.get());
    header_.emplace(msg->size());
    std::array<net::const_buffer, 2> buffers{net::buffer(header_->bytes, header_->size), net::buffer(*msg)};
    if (sent < header_->size) {
      buffers[0] += sent;
    } else {
      buffers[0] = {};
      buffers[1] += sent - header_->size;
    }
    net::async_write(Socket(), buffers,
                     net::bind_executor(strand_, [self = shared_from_this(), msg](beast::error_code ec, std::size_t) {
                       self->OnWrite(ec, msg.get());
                     }));
  }

  void OnOverflow() {
    // A peer that stops reading must not hold up the hub or anyone else, nor grow the server: drop it; its
    // page reconnects.
    NewLog().Error("发送队列已满，关闭连接", send_->RoomId(), send_->Id());
    CloseSocket();
    Finish();
  }

 private:
  net::ip::tcp::socket& Socket() { return ws_.next_layer().socket(); }

  void DoAccept(const std::shared_ptr<http::Request>& req) {
    // Pushes are small and latency-bound: never hold one back waiting for the peer's delayed ACK.
    beast::error_code ignored;
    Socket().set_option(net::ip::tcp::no_delay(true), ignored);
    // Our own timers keep the deadlines; Beast's would send pings of its own.
    ws_.set_option(websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(),
                                                   false});
    ws_.read_message_max(kMessageMax);
    ws_.write_buffer_bytes(kBufferBytes);
    ws_.auto_fragment(false);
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
    send_->Open(Socket().native_handle());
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
    handling = send_.get();
    send_->BeginHandling();
    try {
      keep_open = Handle(text);
    } catch (...) {
      Recover();
    }
    handling = nullptr;
    send_->EndHandling();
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
      send_->Deliver(Pong());
      RenewReadDeadline();
      return true;
    }
    boost::system::error_code ec;
    auto value = boost::json::parse(text, ec);
    if (ec || !value.is_object()) {
      send_->Deliver(BadRequest());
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
    std::lock_guard lock(send_->mutex_);
    return send_->queue_.size() + send_->held_.size() >= send_->QueueLimit() ||
           send_->queued_bytes_ >= send_->QueueByteLimit();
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

  void StartWrite(const std::string* msg) {
    strand_writing_ = true;
    writing_msg_ = msg;
    write_deadline_ = Clock::now() + state_->options.write_timeout;
    ArmWriteTimer();
  }

  // written: the message just written, or null for the stream's own bytes.
  void OnWrite(beast::error_code ec, const std::string* written) {
    strand_writing_ = false;
    writing_msg_ = nullptr;
    auto& out = *send_;
    if (ec) {
      // Nothing more goes out: the stream's waiting write fails too, and the reader's next read fails and
      // closes; with no read pending, close here.
      std::unique_ptr<StreamWrite> waiting;
      {
        std::lock_guard lock(out.mutex_);
        waiting = std::move(out.stream_write_);
        out.queue_.clear();
        out.held_.clear();
        out.queued_bytes_ = 0;
        out.front_sent_ = 0;
        out.closed_ = true;
        out.writing_ = false;  // a later write of the stream's own fails on the closed socket
      }
      if (waiting)
        net::post(strand_, [handler = std::move(waiting->handler), ec]() mutable { std::move(handler)(ec, 0); });
      CloseSocket();
      if (!read_pending_) Finish();
      return;
    }
    if (written) {
      std::lock_guard lock(out.mutex_);
      if (!out.queue_.empty() && out.queue_.front().get() == written) {
        out.queued_bytes_ -= written->size();
        out.queue_.pop_front();
        out.front_sent_ = 0;
      }
    }
    if (read_paused_ && !finished_ && !ctx_->held_ && !QueueFull()) {
      read_paused_ = false;
      DoRead();
    }
    WriteNext();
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
    if (ec || socket_closed_ || (!strand_writing_ && !closing_)) return;
    if (Clock::now() < write_deadline_) return ArmWriteTimer();
    CloseSocket();  // the write fails, and the connection closes through the reader
    if (!read_pending_) Finish();
  }

  // The close path: out of the room first, then the queue is dropped and a close frame goes out.
  void Finish() {
    if (finished_) return;
    finished_ = true;
    send_->Closed();  // the hub skips this member from now on
    {
      // Messages still queued are not written; one being written, or partly sent, finishes first.
      auto& out = *send_;
      std::lock_guard lock(out.mutex_);
      out.closed_ = true;
      out.fd_ = -1;
      out.held_.clear();
      const bool keep_front =
          !out.queue_.empty() && (out.queue_.front().get() == writing_msg_ || out.front_sent_ > 0);
      if (keep_front) {
        out.queue_.erase(std::next(out.queue_.begin()), out.queue_.end());
        out.queued_bytes_ = out.queue_.front()->size();
      } else {
        out.queue_.clear();
        out.queued_bytes_ = 0;
      }
    }
    read_timer_.cancel();
    ctx_->Hub().Unregister(send_, [self = shared_from_this()] {
      net::post(self->strand_, [self] { self->OnUnregistered(); });
    });
  }

  // The close frame waits behind a message still being written.
  void OnUnregistered() { SendClose(); }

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
    send_->Detach();  // before the descriptor can be reused
    beast::error_code ignored;
    Socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    Socket().close(ignored);
    hold_.reset();  // the address's place is free again
    read_timer_.cancel();
    write_timer_.cancel();
  }

  websocket::stream<GatedSocket, false> ws_;  // no compression: none of its state per connection
  Strand strand_;
  net::steady_timer read_timer_, write_timer_;
  Clock::time_point read_deadline_, write_deadline_;
  beast::flat_buffer buffer_;
  unsigned char first_byte_ = 0;
  bool has_first_byte_ = false;
  std::optional<FrameHeader> header_;  // of the message being written
  const std::string* writing_msg_ = nullptr;  // the queue's front while the writer writes it
  std::shared_ptr<const EndpointState> state_;
  std::shared_ptr<ConnSend> send_;
  std::optional<Context> ctx_;
  http::ConnectionHold hold_;  // until the socket closes (or the connection ends without closing it)
  bool read_pending_ = false, read_paused_ = false, read_timed_out_ = false;
  bool strand_writing_ = false, write_timer_pending_ = false, closing_ = false;
  bool finished_ = false, socket_closed_ = false;
};

void ConnSend::Deliver(const Message& msg) {
  const bool own = handling == this;
  std::unique_lock lock(mutex_);
  if (closed_) return;
  if (!own) {
    const auto waiting = queue_.size() + held_.size();
    if (waiting >= QueueLimit() || (waiting > 0 && queued_bytes_ + msg->size() > QueueByteLimit())) {
      closed_ = true;
      fd_ = -1;
      lock.unlock();
      return Overflowed();
    }
    if (handling_) {
      held_.push_back(msg);
      queued_bytes_ += msg->size();
      return;
    }
  }
  std::size_t sent = 0;
  if (fd_ >= 0 && !writing_) {
    // Nothing queued or being written: straight into the socket.
    FrameHeader header(msg->size());
    iovec parts[2] = {{header.bytes, header.size}, {const_cast<char*>(msg->data()), msg->size()}};
    msghdr out{};
    out.msg_iov = parts;
    out.msg_iovlen = 2;
    const ssize_t n = ::sendmsg(fd_, &out, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(header.size + msg->size())) return;
    // The rest waits for the writer, which also meets any error; later messages queue behind it.
    if (n > 0) sent = static_cast<std::size_t>(n);
  }
  if (queue_.empty()) front_sent_ = sent;
  queue_.push_back(msg);
  queued_bytes_ += msg->size();
  if (writing_ || fd_ < 0) return;  // before the handshake, Open starts the writer
  writing_ = true;
  lock.unlock();
  Kick();
}

void ConnSend::Open(int fd) {
  std::unique_lock lock(mutex_);
  if (closed_) return;
  fd_ = fd;
  if (writing_ || queue_.empty()) return;
  writing_ = true;
  lock.unlock();
  Kick();
}

void ConnSend::BeginHandling() {
  std::lock_guard lock(mutex_);
  handling_ = true;
}

void ConnSend::EndHandling() {
  std::unique_lock lock(mutex_);
  handling_ = false;
  if (held_.empty()) return;
  queue_.splice(queue_.end(), held_);
  if (writing_ || fd_ < 0) return;
  writing_ = true;
  lock.unlock();
  Kick();
}

void ConnSend::Detach() {
  std::lock_guard lock(mutex_);
  fd_ = -1;
}

void ConnSend::QueueStreamWrite(std::unique_ptr<StreamWrite> write) {
  std::unique_lock lock(mutex_);
  stream_write_ = std::move(write);
  if (writing_) return;
  writing_ = true;
  lock.unlock();
  Kick();
}

void ConnSend::Kick() {
  if (auto conn = conn_.lock()) net::post(conn->strand_, [conn] { conn->WriteNext(); });
}

void ConnSend::Overflowed() {
  if (auto conn = conn_.lock()) net::post(conn->strand_, [conn] { conn->OnOverflow(); });
}

}  // namespace detail

Endpoint::Endpoint(Routes routes, ConnOptions options)
    : state_(std::make_shared<const detail::EndpointState>(detail::EndpointState{std::move(routes), options})) {}

void Endpoint::Accept(boost::beast::tcp_stream&& stream, http::Request&& req, http::ConnectionHold hold) const {
  detail::Conn::Create(std::move(stream), state_, std::move(hold))->Start(std::move(req));
}

http::UpgradeHandler Endpoint::Handler() const {
  return [state = state_](boost::beast::tcp_stream&& stream, http::Request&& req, http::ConnectionHold hold) {
    detail::Conn::Create(std::move(stream), state, std::move(hold))->Start(std::move(req));
  };
}

}  // namespace grade::ws
