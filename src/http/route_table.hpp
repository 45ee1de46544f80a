// The server's routes and request layers. Layers apply to the routes registered after them, so the
// document viewer registered first passes only the server's own logging and fault recovery.
#pragma once

#include <boost/beast/core/tcp_stream.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/connection_limit.hpp"
#include "http/context.hpp"

namespace grade::http {

using Handler = std::function<void(Context&)>;
// A layer returns false when it has answered the request itself (a preflight, say).
using Layer = std::function<bool(Context&)>;
// Takes over the connection of a WebSocket upgrade request, with its place under the per-address
// connection limit (null when exempt), to be kept until the socket closes.
using UpgradeHandler = std::function<void(boost::beast::tcp_stream&& stream, Request&& req, ConnectionHold hold)>;

enum class Methods { kAll, kGetHead, kGet };

class RouteTable {
 public:
  void Use(Layer layer) { layers_.push_back(std::move(layer)); }
  // Exact, case-sensitive path.
  void Add(std::string path, Methods methods, Handler handler);
  // Every path that starts with prefix (the rest is handed to the handler through Context::Path()).
  void AddPrefix(std::string prefix, Methods methods, Handler handler);
  void AddUpgrade(std::string path, UpgradeHandler handler);
  // The route's requests may carry bodies up to kMaxBodyBytes (it takes files); every other request's
  // body is held to kSmallBodyBytes.
  void AllowLargeBody(std::string path) { large_bodies_.push_back(std::move(path)); }
  std::uint64_t BodyLimit(std::string_view path) const;

  // Runs the layers and the handler of the request's path; 404 when nothing matches.
  void Dispatch(Context& ctx) const;
  // The upgrade handler of a path after its layers ran, or null.
  const UpgradeHandler* FindUpgrade(Context& ctx) const;

 private:
  struct Route {
    Methods methods;
    Handler handler;
    std::size_t layer_count;  // layers registered before the route
  };
  struct Upgrade {
    UpgradeHandler handler;
    std::size_t layer_count;
  };
  bool RunLayers(Context& ctx, std::size_t count) const;

  std::vector<Layer> layers_;
  std::unordered_map<std::string, Route> exact_;
  std::vector<std::pair<std::string, Route>> prefixes_;  // longest first
  std::unordered_map<std::string, Upgrade> upgrades_;
  std::vector<std::string> large_bodies_;  // a handful of exact paths
};

}  // namespace grade::http
