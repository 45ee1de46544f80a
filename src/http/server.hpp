// The HTTP listener: accepts on all interfaces and serves each connection on its own strand.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/result.hpp>

#include <memory>
#include <string>
#include <string_view>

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

 private:
  void DoAccept();

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer accept_pause_;  // waits out a shortage of descriptors
  std::shared_ptr<const RouteTable> routes_;
};

}  // namespace grade::http
