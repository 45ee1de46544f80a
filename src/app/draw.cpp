/*
 * Registers an HTTP route with a sample answer and a WebSocket endpoint whose single route joins a
 * room and then replies.
 */
#include "app/draw.hpp"

#include <boost/json/object.hpp>

#include <atomic>
#include <cstdint>
#include <string>

#include "http/params.hpp"
#include "ws/context.hpp"
#include "ws/endpoint.hpp"

namespace grade::app {

void RegisterDrawRoutes(http::RouteTable& routes) {
  routes.Add("/api/v1/draw/test", http::Methods::kGet, [](http::Context& ctx) {
    boost::json::object sample;
    sample["id"] = 1;
    sample["name"] = "draw";
    http::okReturn(ctx, std::move(sample), 0);
  });

  ws::Routes draw;
  draw.Register("/test/test", [](ws::Context& ctx) {
    static std::atomic<std::uint64_t> joins{0};
    // The counter lives as long as the process and is atomic, so concurrent joins get different
    // names: draw-1, draw-2.
    ctx.Join("draw_room", "draw-" + std::to_string(++joins));
    ctx.Reply(ws::BuildSuccess(ctx.Route(), "hello draw"));
  });
  ws::RegisterEndpoint(routes, "/draw", std::move(draw));
}

}  // namespace grade::app
