// A WebSocket endpoint served in this process over 127.0.0.1, with test routes, so that tests can reach
// the hub and shorten the keep-alive deadline.
#pragma once

#include <memory>

#include "ws/endpoint.hpp"

namespace grade::ws::test {

// Routes for driving rooms from a client:
//   /T/join  {room, id[, queue][, room2, id2]}  moves the connection into room under sender id (with that
//                        queue limit; then straight on into room2 as id2), then replies "joined"
//   /T/echo  {x}         replies BuildSuccess(route, x as text, or "<absent>")
//   /T/fault             throws inside the handler
//   /T/hold              replies "done" from another thread 100 ms later, then lets the next message be read
//   /T/stale {room}      changes the connection's room id without telling the hub
Routes TestRoutes();

class WsServer {
 public:
  explicit WsServer(ConnOptions options = {}, Routes routes = TestRoutes());
  ~WsServer();
  unsigned short Port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace grade::ws::test
