// A WebSocket endpoint: upgrades requests and serves each connection with its route table.
#pragma once

#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "http/request.hpp"
#include "http/route_table.hpp"
#include "ws/context.hpp"
#include "ws/routes.hpp"

namespace grade::ws {

struct ConnOptions {
  // Renewed only by the texts "ping"/"PING" and protocol ping frames; other requests do not keep a
  // connection open.
  std::chrono::milliseconds read_timeout = std::chrono::seconds(120);
  // Per outgoing message. Every message goes out in one frame of at most a few dozen KiB: one that has not
  // gone out within this time means the peer stopped reading, and its queue would only grow.
  std::chrono::milliseconds write_timeout = std::chrono::seconds(10);
};

namespace detail {
struct EndpointState;
}

class Endpoint {
 public:
  explicit Endpoint(Routes routes, ConnOptions options = {});

  // Takes over the connection of an upgrade request (its layers already ran): completes the upgrade
  // (any origin, no compression, no subprotocol) and serves it until it closes. The stream's executor
  // should be a strand of its own, as the HTTP server gives each connection.
  // hold: the connection's place under the server's per-address limit, given back when the socket closes.
  void Accept(boost::beast::tcp_stream&& stream, http::Request&& req, http::ConnectionHold hold = nullptr) const;
  http::UpgradeHandler Handler() const;

 private:
  std::shared_ptr<const detail::EndpointState> state_;
};

// Serves GET path as an endpoint with these routes; the hub runs before its first connection arrives.
void RegisterEndpoint(http::RouteTable& server, std::string path, Routes routes, ConnOptions options = {});

}  // namespace grade::ws
