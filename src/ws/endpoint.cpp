#include "ws/endpoint.hpp"

#include <atomic>
#include <string>

namespace grade::ws {

void RegisterGradeEndpoint(http::RouteTable& server, Routes routes, std::shared_ptr<live::Cache> cache,
                           ConnOptions options) {
  NewRoomContain();  // the hub runs before the first connection arrives
  server.AddUpgrade("/grade", Endpoint(std::move(routes), std::move(cache), options).Handler());
}

Routes DrawRoutes() {
  Routes routes;
  routes.Register("/test/test", [](Context& ctx) {
    static std::atomic<std::uint64_t> joins{0};
    ctx.Join("draw_room", "draw-" + std::to_string(++joins));
    ctx.Reply(BuildSuccess(ctx.Route(), "hello draw"));
  });
  return routes;
}

void RegisterDrawEndpoint(http::RouteTable& server, ConnOptions options) {
  NewRoomContain();
  server.AddUpgrade("/draw", Endpoint(DrawRoutes(), nullptr, options).Handler());
}

}  // namespace grade::ws
