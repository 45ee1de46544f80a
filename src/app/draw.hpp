// The draw add-on: a test route on each side, GET /api/v1/draw/test and the WebSocket endpoint GET "/draw".
#pragma once

#include "http/route_table.hpp"

namespace grade::app {

// The HTTP route answers a fixed sample record; the endpoint's one route "/test/test" puts the connection
// into the room "draw_room" and greets it.
void RegisterDrawRoutes(http::RouteTable& routes);

}  // namespace grade::app
