// Fan-out of one broadcast to a room of many WebSocket connections, measured from the client side.
//
// The server (a child process running the live channel's endpoint and hub, two I/O threads as on the
// event PC) and the clients (this process, one thread) share the machine. One client triggers each
// broadcast through a handler, as a judge's score does; the time from the trigger to the first and to
// the last member's receipt is recorded per send, as the kernel's arrival time in each member's socket
// and as the time this process read it.
//
//   ulimit -n 65536 && ws_fanout_bench [members...] [--sends N] [--hook CMD]
//
// Defaults: rooms of 1000 and 10000 members, 200 sends each. Also reports the CPU time of both sides per
// send and the server's resident memory per idle connection.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/read.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <signal.h>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ws/endpoint.hpp"
#include "ws/room_contain.hpp"

namespace net = boost::asio;
namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kRoom = "bench_room";

// ---------------------------------------------------------------- server (child process)

grade::ws::Routes BenchRoutes() {
  grade::ws::Routes routes;
  routes.Register("/B/join", [](grade::ws::Context& ctx) {
    static std::atomic<long> next{0};
    ctx.Join(kRoom, "m-" + std::to_string(++next));
    ctx.Reply(std::string("joined"));
  });
  // The pushed message is a full reply envelope of a typical size, serialised once.
  routes.Register("/B/cast", [](grade::ws::Context& ctx) {
    boost::json::object data;
    data["seq"] = ctx.Param("seq");
    data["padding"] = std::string(160, 'x');
    ctx.Hub().Broadcast(kRoom, grade::ws::MakeMessage(grade::ws::BuildSuccess(ctx.Route(), std::move(data))));
  });
  return routes;
}

[[noreturn]] void RunServer(int port_pipe) {
  // The log (one entry per closed connection) goes to a scratch directory, not the caller's.
  auto dir = std::filesystem::temp_directory_path() / ("ws_fanout_bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  if (!std::freopen("/dev/null", "w", stdout)) std::_Exit(2);
  net::io_context ioc;
  net::ip::tcp::acceptor acceptor(ioc);
  net::ip::tcp::endpoint at(net::ip::make_address("127.0.0.1"), 0);
  acceptor.open(at.protocol());
  acceptor.set_option(net::socket_base::reuse_address(true));
  acceptor.bind(at);
  acceptor.listen(net::socket_base::max_listen_connections);
  grade::ws::AttachRoomContain(ioc);  // as the server does: the hub is a strand of the I/O threads
  grade::ws::Endpoint endpoint(BenchRoutes());
  unsigned short port = acceptor.local_endpoint().port();
  if (write(port_pipe, &port, sizeof port) != sizeof port) std::_Exit(2);
  close(port_pipe);

  std::function<void()> accept = [&] {
    acceptor.async_accept(net::make_strand(ioc), [&](beast::error_code ec, net::ip::tcp::socket socket) {
      if (!ec) {
        auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
        auto buffer = std::make_shared<beast::flat_buffer>();
        auto req = std::make_shared<grade::http::Request>();
        beast::http::async_read(*stream, *buffer, *req, [&endpoint, stream, buffer, req](beast::error_code ec,
                                                                                         std::size_t) {
          if (!ec) endpoint.Accept(std::move(*stream), std::move(*req));
        });
      }
      accept();
    });
  };
  accept();
  std::thread second([&] { ioc.run(); });
  ioc.run();
  second.join();
  std::_Exit(0);
}

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// ---------------------------------------------------------------- clients (this process)
//
// Plain non-blocking sockets on one epoll, framing by hand: a client that costs little per message, so that
// the figures are the server's rather than this loop's. A member "has" a push when its bytes are in its
// socket: the kernel's receive timestamp (SO_TIMESTAMPNS), not the moment this one thread got round to
// reading it among a thousand others. Both are reported.

std::int64_t RealtimeNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct Round {
  std::int64_t sent_ns = 0;  // CLOCK_REALTIME, the kernel timestamps' clock
  Clock::time_point sent;
  std::int64_t first_ns = INT64_MAX, last_ns = INT64_MIN;  // arrival in the members' sockets
  Clock::time_point first_read = Clock::time_point::max(), last_read = Clock::time_point::min();
  long received = 0;
};

struct Bench {
  int epoll = -1;
  sockaddr_in server{};
  std::vector<Round> rounds;
  long joined = 0, failed = 0;
};

// A client's frame: text, FIN, masked with the zero key (the payload goes as it is).
std::string ClientFrame(const std::string& text) {
  std::string frame;
  frame.push_back(char(0x81));
  if (text.size() < 126) {
    frame.push_back(char(0x80 | text.size()));
  } else {
    frame.push_back(char(0x80 | 126));
    frame.push_back(char(text.size() >> 8));
    frame.push_back(char(text.size() & 0xff));
  }
  frame.append(4, '\0');
  return frame + text;
}

class Client {
 public:
  explicit Client(Bench& bench) : bench_(bench) {}
  ~Client() { Close(); }

  void Start() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return Fail();
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&bench_.server), sizeof bench_.server) != 0 &&
        errno != EINPROGRESS)
      return Fail();
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT;
    ev.data.ptr = this;
    if (epoll_ctl(bench_.epoll, EPOLL_CTL_ADD, fd_, &ev) != 0) return Fail();
  }

  // Writes are rare and small (the upgrade, the join, the triggers): each goes whole into an empty buffer.
  void Write(const std::string& bytes) {
    if (state_ == State::dead) return;
    if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) Fail();
  }
  void WriteText(const std::string& text) { Write(ClientFrame(text)); }

  void OnEvent(std::uint32_t events) {
    if (state_ == State::connecting) {
      int error = 0;
      socklen_t size = sizeof error;
      if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return Fail();
      if (!(events & EPOLLOUT)) return;
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = this;
      epoll_ctl(bench_.epoll, EPOLL_CTL_MOD, fd_, &ev);
      state_ = State::upgrading;
      Write(
          "GET /bench HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
      return;
    }
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) Receive();
  }

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  enum class State { connecting, upgrading, open, dead };

  void Fail() {
    if (state_ == State::dead) return;
    if (state_ != State::open) ++bench_.failed;
    state_ = State::dead;
    Close();
  }

  void Receive() {
    char data[16384];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    for (;;) {
      iovec iov{data, sizeof data};
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      ssize_t n = recvmsg(fd_, &msg, 0);
      if (n == 0) return Fail();
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) Fail();
        return;
      }
      std::int64_t arrival = RealtimeNs();
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec ts{};
          std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
          arrival = std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
        }
      in_.append(data, static_cast<std::size_t>(n));
      if (!Parse(arrival)) return Fail();
    }
  }

  bool Parse(std::int64_t arrival) {
    if (state_ == State::upgrading) {
      auto end = in_.find("\r\n\r\n");
      if (end == std::string::npos) return true;
      if (in_.compare(0, 12, "HTTP/1.1 101") != 0) return false;
      in_.erase(0, end + 4);
      state_ = State::open;
      WriteText(R"({"route":{"class":"B","type":"join"}})");
    }
    std::size_t at = 0;
    for (;;) {  // the server's frames are unmasked
      if (in_.size() - at < 2) break;
      auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in_[at + i]); };
      std::uint64_t length = byte(1) & 0x7f;
      std::size_t header = 2;
      if (length == 126) {
        header = 4;
        if (in_.size() - at < header) break;
        length = (std::uint64_t(byte(2)) << 8) | byte(3);
      } else if (length == 127) {
        header = 10;
        if (in_.size() - at < header) break;
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | byte(i);
      }
      if (in_.size() - at < header + length) break;
      const int opcode = byte(0) & 0x0f;
      if (opcode == 8) return false;
      if (opcode == 1) OnMessage(std::string_view(in_).substr(at + header, length), arrival);
      at += header + length;
    }
    in_.erase(0, at);
    return true;
  }

  void OnMessage(std::string_view text, std::int64_t arrival) {
    if (text == "joined") {
      ++bench_.joined;
      return;
    }
    auto at = text.find("\"seq\":\"");
    if (at == std::string_view::npos) return;
    std::size_t seq = std::strtoul(text.data() + at + 7, nullptr, 10);
    if (seq >= bench_.rounds.size()) return;
    auto& round = bench_.rounds[seq];
    auto now = Clock::now();
    round.first_ns = std::min(round.first_ns, arrival);
    round.last_ns = std::max(round.last_ns, arrival);
    round.first_read = std::min(round.first_read, now);
    round.last_read = std::max(round.last_read, now);
    ++round.received;
  }

  Bench& bench_;
  int fd_ = -1;
  State state_ = State::connecting;
  std::string in_;
};

template <class Pred>
bool RunUntil(Bench& bench, Pred done, std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  epoll_event events[256];
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    int n = epoll_wait(bench.epoll, events, 256, 50);
    for (int i = 0; i < n; ++i) static_cast<Client*>(events[i].data.ptr)->OnEvent(events[i].events);
  }
  return true;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(p * (values.size() - 1) + 0.5);
  return values[index];
}

// CPU time of a process so far (user, system), in ms.
std::pair<double, double> CpuMs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return {0, 0};
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double user = 0, system = 0;
  for (int i = 3; fields >> field; ++i) {  // fields 14 and 15: utime, stime in clock ticks
    if (i == 14) user = std::atof(field.c_str());
    if (i == 15) {
      system = std::atof(field.c_str());
      break;
    }
  }
  const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return {user * tick_ms, system * tick_ms};
}

// The profiling hook: "CMD start PID" before the sends and "CMD stop PID" after them (for example a script
// that zeroes and dumps callgrind's counters of the server).
void Hook(const std::string& command, const char* when, pid_t pid) {
  if (command.empty()) return;
  std::string line = command + " " + when + " " + std::to_string(pid);
  if (std::system(line.c_str()) != 0) std::printf("hook failed: %s\n", line.c_str());
  std::fflush(stdout);
}

void Measure(pid_t server_pid, unsigned short port, long members, int sends, const std::string& hook) {
  Bench bench;
  bench.epoll = epoll_create1(0);
  bench.server.sin_family = AF_INET;
  bench.server.sin_port = htons(port);
  bench.server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  long rss_before = ResidentKiB(server_pid);

  // Connect in waves, so that the listen backlog never overflows.
  std::vector<std::unique_ptr<Client>> clients;
  clients.reserve(members);
  const long wave = 500;
  for (long started = 0; started < members;) {
    long n = std::min(wave, members - started);
    for (long i = 0; i < n; ++i) {
      clients.push_back(std::make_unique<Client>(bench));
      clients.back()->Start();
    }
    started += n;
    if (!RunUntil(bench, [&] { return bench.joined + bench.failed >= started; }, std::chrono::seconds(60))) {
      std::printf("members=%ld: only %ld joined\n", members, bench.joined);
      break;
    }
  }
  auto done = [&] {
    clients.clear();
    close(bench.epoll);
  };
  if (bench.failed > 0 || bench.joined < members) {
    std::printf("members=%ld: %ld joined, %ld failed (raise ulimit -n?)\n", members, bench.joined, bench.failed);
    return done();
  }
  // Let the server settle, then take its memory with every connection idle in the room.
  RunUntil(bench, [] { return false; }, std::chrono::seconds(1));
  long rss_idle = ResidentKiB(server_pid);

  // One member triggers each broadcast, as a judge's score reaches the big screens.
  bench.rounds.resize(sends);
  std::vector<double> first_ms, last_ms, first_read_ms, last_read_ms;
  long incomplete = 0;
  Hook(hook, "start", server_pid);
  auto cpu_before = CpuMs(server_pid);
  rusage own_before{};
  getrusage(RUSAGE_SELF, &own_before);
  for (int seq = 0; seq < sends; ++seq) {
    auto& round = bench.rounds[seq];
    auto trigger = ClientFrame(R"({"route":{"class":"B","type":"cast"},"seq":")" + std::to_string(seq) + "\"}");
    round.sent = Clock::now();
    round.sent_ns = RealtimeNs();
    clients.front()->Write(trigger);
    if (!RunUntil(bench, [&] { return round.received >= members; }, std::chrono::seconds(30))) ++incomplete;
    using ms = std::chrono::duration<double, std::milli>;
    first_ms.push_back((round.first_ns - round.sent_ns) / 1e6);
    last_ms.push_back((round.last_ns - round.sent_ns) / 1e6);
    first_read_ms.push_back(ms(round.first_read - round.sent).count());
    last_read_ms.push_back(ms(round.last_read - round.sent).count());
  }
  auto cpu_after = CpuMs(server_pid);
  rusage own_after{};
  getrusage(RUSAGE_SELF, &own_after);
  Hook(hook, "stop", server_pid);
  auto seconds = [](const timeval& tv) { return tv.tv_sec * 1e3 + tv.tv_usec / 1e3; };
  const double own_ms = seconds(own_after.ru_utime) + seconds(own_after.ru_stime) - seconds(own_before.ru_utime) -
                        seconds(own_before.ru_stime);
  std::printf(
      "members=%ld sends=%d  first member: p50 %.3f ms p99 %.3f ms  last member: p50 %.3f ms p99 %.3f ms  "
      "(arrival in the socket)  as read here: first p50 %.3f ms, last p50 %.3f ms p99 %.3f ms  "
      "CPU per send: server %.2f ms (user %.2f, system %.2f), client %.2f ms  incomplete=%ld  "
      "server RSS: %ld KiB before, %ld KiB with all idle = %.2f KiB/connection\n",
      members, sends, Percentile(first_ms, 0.5), Percentile(first_ms, 0.99), Percentile(last_ms, 0.5),
      Percentile(last_ms, 0.99), Percentile(first_read_ms, 0.5), Percentile(last_read_ms, 0.5),
      Percentile(last_read_ms, 0.99),
      (cpu_after.first + cpu_after.second - cpu_before.first - cpu_before.second) / sends,
      (cpu_after.first - cpu_before.first) / sends, (cpu_after.second - cpu_before.second) / sends,
      own_ms / sends, incomplete, rss_before, rss_idle, static_cast<double>(rss_idle - rss_before) / members);
  std::fflush(stdout);

  for (auto& c : clients) c->Close();
  RunUntil(bench, [] { return false; }, std::chrono::seconds(2));
  done();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  int sends = 200;
  std::string hook;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--sends" && i + 1 < argc) sends = std::atoi(argv[++i]);
    else if (arg == "--hook" && i + 1 < argc) hook = argv[++i];
    else sizes.push_back(std::atol(arg.c_str()));
  }
  if (sizes.empty()) sizes = {1000, 10000};
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  std::printf("open files limit: %lu\n", static_cast<unsigned long>(files.rlim_cur));

  std::fflush(stdout);  // the child must not inherit buffered output
  int fds[2];
  if (pipe(fds) != 0) return 1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    RunServer(fds[1]);
  }
  close(fds[1]);
  unsigned short port = 0;
  if (read(fds[0], &port, sizeof port) != sizeof port) return 1;
  for (long members : sizes) Measure(pid, port, members, sends, hook);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return 0;
}
