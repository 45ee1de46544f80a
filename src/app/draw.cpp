#include "app/draw.hpp"

#include <boost/json/value.hpp>

#include "http/params.hpp"

namespace grade::app {

void RegisterDrawRoutes(http::RouteTable& routes, boost::asio::io_context&) {
  routes.Add("/api/v1/draw/test", http::Methods::kGet, [](http::Context& ctx) {
    boost::json::object sample;
    sample["id"] = 1;
    sample["name"] = "draw";
    http::okReturn(ctx, std::move(sample), 0);
  });
}

}  // namespace grade::app
