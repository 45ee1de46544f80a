// Fan-out of one broadcast to a room of many WebSocket connections, measured from the client side.
//
// The server (a child process running the live channel's endpoint and hub, two I/O threads as on the
// event PC) and the clients (this process, one thread) share the machine. One client triggers each
// broadcast through a handler, as a judge's score does; the time from the trigger to the first and to
// the last member's receipt is recorded per send.
//
//   ulimit -n 65536 && ws_fanout_bench [members...] [--sends N]
//
// Defaults: rooms of 1000 and 10000 members, 200 sends each. Also reports the server's resident memory
// per idle connection.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include "ws/endpoint.hpp"
#include "ws/room_contain.hpp"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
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

struct Round {
  Clock::time_point sent;
  Clock::time_point first = Clock::time_point::max(), last = Clock::time_point::min();
  long received = 0;
};

struct Bench {
  net::io_context ioc{1};
  net::ip::tcp::endpoint server;
  std::vector<Round> rounds;
  long joined = 0, failed = 0;
};

class Client : public std::enable_shared_from_this<Client> {
 public:
  Client(Bench& bench) : bench_(bench), ws_(bench.ioc) {}

  void Start() {
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
    beast::get_lowest_layer(ws_).async_connect(bench_.server, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->Fail();
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().set_option(net::ip::tcp::no_delay(true), ignored);
      self->ws_.async_handshake("127.0.0.1", "/bench", [self](beast::error_code ec) {
        if (ec) return self->Fail();
        beast::get_lowest_layer(self->ws_).expires_never();
        self->Write(R"({"route":{"class":"B","type":"join"}})");
        self->DoRead();
      });
    });
  }

  // Writes are rare (one join, the triggers): one at a time is enough here.
  void Write(std::string text) {
    auto msg = std::make_shared<std::string>(std::move(text));
    ws_.async_write(net::buffer(*msg), [self = shared_from_this(), msg](beast::error_code, std::size_t) {});
  }

  void Close() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  void Fail() { ++bench_.failed; }

  void DoRead() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->OnMessage(beast::buffers_to_string(self->buffer_.data()));
      self->buffer_.consume(self->buffer_.size());
      self->DoRead();
    });
  }

  void OnMessage(const std::string& text) {
    auto now = Clock::now();
    if (text == "joined") {
      ++bench_.joined;
      return;
    }
    auto at = text.find("\"seq\":\"");
    if (at == std::string::npos) return;
    std::size_t seq = std::strtoul(text.c_str() + at + 7, nullptr, 10);
    if (seq >= bench_.rounds.size()) return;
    auto& round = bench_.rounds[seq];
    round.first = std::min(round.first, now);
    round.last = std::max(round.last, now);
    ++round.received;
  }

  Bench& bench_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
};

template <class Pred>
bool RunUntil(net::io_context& ioc, Pred done, std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    ioc.restart();
    ioc.run_for(std::chrono::milliseconds(50));
  }
  return true;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(p * (values.size() - 1) + 0.5);
  return values[index];
}

void Measure(pid_t server_pid, unsigned short port, long members, int sends) {
  Bench bench;
  bench.server = {net::ip::make_address("127.0.0.1"), port};
  long rss_before = ResidentKiB(server_pid);

  // Connect in waves, so that the listen backlog never overflows.
  std::vector<std::shared_ptr<Client>> clients;
  clients.reserve(members);
  const long wave = 500;
  for (long started = 0; started < members;) {
    long n = std::min(wave, members - started);
    for (long i = 0; i < n; ++i) {
      clients.push_back(std::make_shared<Client>(bench));
      clients.back()->Start();
    }
    started += n;
    if (!RunUntil(bench.ioc, [&] { return bench.joined + bench.failed >= started; }, std::chrono::seconds(60))) {
      std::printf("members=%ld: only %ld joined\n", members, bench.joined);
      break;
    }
  }
  if (bench.failed > 0 || bench.joined < members) {
    std::printf("members=%ld: %ld joined, %ld failed (raise ulimit -n?)\n", members, bench.joined, bench.failed);
    for (auto& c : clients) c->Close();
    return;
  }
  // Let the server settle, then take its memory with every connection idle in the room.
  RunUntil(bench.ioc, [] { return false; }, std::chrono::seconds(1));
  long rss_idle = ResidentKiB(server_pid);

  // One member triggers each broadcast, as a judge's score reaches the big screens.
  bench.rounds.resize(sends);
  std::vector<double> first_ms, last_ms;
  long incomplete = 0;
  for (int seq = 0; seq < sends; ++seq) {
    auto& round = bench.rounds[seq];
    round.sent = Clock::now();
    clients.front()->Write(R"({"route":{"class":"B","type":"cast"},"seq":")" + std::to_string(seq) + "\"}");
    if (!RunUntil(bench.ioc, [&] { return round.received >= members; }, std::chrono::seconds(30))) ++incomplete;
    using ms = std::chrono::duration<double, std::milli>;
    first_ms.push_back(ms(round.first - round.sent).count());
    last_ms.push_back(ms(round.last - round.sent).count());
  }
  std::printf(
      "members=%ld sends=%d  first member: p50 %.3f ms p99 %.3f ms  last member: p50 %.3f ms p99 %.3f ms  "
      "incomplete=%ld  server RSS: %ld KiB before, %ld KiB with all idle = %.2f KiB/connection\n",
      members, sends, Percentile(first_ms, 0.5), Percentile(first_ms, 0.99), Percentile(last_ms, 0.5),
      Percentile(last_ms, 0.99), incomplete, rss_before, rss_idle,
      static_cast<double>(rss_idle - rss_before) / members);
  std::fflush(stdout);

  for (auto& c : clients) c->Close();
  clients.clear();
  RunUntil(bench.ioc, [] { return false; }, std::chrono::seconds(2));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  int sends = 200;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--sends" && i + 1 < argc) sends = std::atoi(argv[++i]);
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
  for (long members : sizes) Measure(pid, port, members, sends);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return 0;
}
