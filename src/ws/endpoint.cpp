#include "ws/endpoint.hpp"

#include "ws/room_contain.hpp"

namespace grade::ws {

void RegisterEndpoint(http::RouteTable& server, std::string path, Routes routes, ConnOptions options) {
  NewRoomContain();  // the hub runs before the first connection arrives
  server.AddUpgrade(std::move(path), Endpoint(std::move(routes), options).Handler());
}

}  // namespace grade::ws
