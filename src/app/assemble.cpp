#include "app/assemble.hpp"

#include "app/draw.hpp"
#include "host/settings.hpp"
#include "http/access.hpp"
#include "http/layers.hpp"
#include "http/organiser.hpp"
#include "http/page.hpp"
#include "http/static_files.hpp"
#include "http/swagger.hpp"
#include "live/commands.hpp"
#include "manage/routes.hpp"
#include "standby/routes.hpp"
#include "ws/endpoint.hpp"
#include "ws/room_contain.hpp"

namespace grade::app {

namespace {

// The request path below a prefix, as the static server wants it (still percent-encoded).
std::string_view Rest(const http::Context& ctx, std::string_view prefix) { return ctx.Path().substr(prefix.size()); }

}  // namespace

std::shared_ptr<const http::RouteTable> NewRouter(boost::asio::io_context& ioc, const std::string& port,
                                                  const live::AudienceLimits& audience) {
  ws::AttachRoomContain(ioc);  // before anything creates the hub elsewhere
  auto routes = std::make_shared<http::RouteTable>();

  // The viewer's own guard comes first: otherwise the document viewer passes only logging and fault
  // recovery.
  routes->Use(http::OrganiserLayer(http::ViewerNeedsOrganiser));
  http::RegisterSwagger(*routes);

  // The organiser's sessions are signed with the same key the session layer reads them with.
  routes->Use(http::SessionLayer(http::CurrentAccess().SessionSecret()));
  routes->Use(http::CorsLayer());
  // After the cross-origin layer: preflights are answered by it, and refusals carry its headers.
  routes->Use(http::OrganiserLayer(http::RouteNeedsOrganiser));
  http::RegisterOrganiserRoutes(*routes);
  // A standby, or a primary that was taken over, says why it takes no changes.
  routes->Use(standby::RefuseWritesLayer());
  standby::RegisterRoutes(*routes, ioc);

  routes->AddPrefix("/upload/", http::Methods::kGetHead, [](http::Context& ctx) {
    http::ServeFile(ctx, UploadDir(), Rest(ctx, "/upload/"), {.list_directories = true, .untrusted = true});
  });
  routes->Add("/upload", http::Methods::kGetHead, [](http::Context& ctx) {
    http::ServeFile(ctx, UploadDir(), "", {.list_directories = true, .untrusted = true});
  });
  routes->Add("/favicon.ico", http::Methods::kGetHead,
              [](http::Context& ctx) { http::ServeFile(ctx, "html", "favicon.ico"); });
  routes->AddPrefix("/html/static/", http::Methods::kGetHead, [](http::Context& ctx) {
    http::ServeFile(ctx, "html/static", Rest(ctx, "/html/static/"));
  });
  http::RegisterPage(*routes, port);

  RegisterDrawRoutes(*routes);
  manage::RegisterRoutes(*routes);
  ws::RegisterEndpoint(*routes, "/grade", live::GradeRoutes(ioc.get_executor(), audience));
  return routes;
}

}  // namespace grade::app
