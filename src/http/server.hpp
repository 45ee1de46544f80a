// The HTTP listener: accepts on all interfaces and serves each connection on its own strand. An address
// outside the trusted ones (without open access) holds at most a limited number of connections at once,
// HTTP and WebSocket alike; one more is closed as soon as it is accepted, and the refusals are logged per
// address at most once a minute.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/result.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "http/connection_limit.hpp"
#include "http/route_table.hpp"

namespace grade::http {

class Server {
 public:
  Server(boost::asio::io_context& ioc, std::shared_ptr<const RouteTable> routes);
  // Without routes yet: Listen binds, Serve starts accepting. Port 0 asks the system for a free port, and
  // what is served (the page data) may need to know which one it got.
  explicit Server(boost::asio::io_context& ioc);

  // Binds every interface (IPv6 with IPv4 mapped, else IPv4) on the port text and starts accepting when
  // there are routes. Fails when the text is not a port or the port is taken.
  boost::system::result<void, std::string> Listen(std::string_view port);
  // Accepts with these routes on the port Listen bound; whoever connected in between waits in the backlog.
  void Serve(std::shared_ptr<const RouteTable> routes);
  // The port bound (the system's choice when asked for 0).
  unsigned short Port() const;
  // Connections at once per untrusted address (ConnectionLimit::kDefaultPerAddress unless set); before
  // Listen.
  void LimitConnections(std::size_t per_address) { limit_ = ConnectionLimit(per_address); }

 private:
  // Refusals of an address since its last log entry; touched only on the acceptor's strand.
  struct Refusals {
    std::uint64_t unlogged = 0;
    std::chrono::steady_clock::time_point logged;
  };

  void DoAccept();
  void OnAccept(boost::asio::ip::tcp::socket socket);
  void Refused(const std::string& address);
  void DoLogRefusals();

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer accept_pause_;  // waits out a shortage of descriptors
  std::shared_ptr<const RouteTable> routes_;
  ConnectionLimit limit_;
  std::map<std::string, Refusals> refusals_;
  boost::asio::steady_timer refusal_log_;  // runs while refusals_ holds anything
};

}  // namespace grade::http
