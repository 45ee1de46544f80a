/*
 * Matches a request to its handler and runs the layers that apply to it first. Each registration
 * stores how many layers exist at that moment, and RunLayers later runs just that many from the
 * front, so the order of Use and the Add calls decides what guards a route.
 */
#include "http/route_table.hpp"

#include <algorithm>

namespace grade::http {

namespace {

bool Allows(Methods methods, bhttp::verb verb) {
  switch (methods) {
    case Methods::kAll: return true;
    case Methods::kGetHead: return verb == bhttp::verb::get || verb == bhttp::verb::head;
    case Methods::kGet: return verb == bhttp::verb::get;
  }
  return false;
}

}  // namespace

void RouteTable::Add(std::string path, Methods methods, Handler handler) {
  // With two layers in place layer_count is 2, and a third added later never runs for this path.
  // Adding the same path again replaces the route.
  exact_[std::move(path)] = Route{methods, std::move(handler), layers_.size()};
}

void RouteTable::AddPrefix(std::string prefix, Methods methods, Handler handler) {
  prefixes_.emplace_back(std::move(prefix), Route{methods, std::move(handler), layers_.size()});
  // Dispatch takes the first match, so "/a/b/" must stand before "/a/"; equal lengths keep their
  // registration order.
  std::stable_sort(prefixes_.begin(), prefixes_.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

void RouteTable::AddUpgrade(std::string path, UpgradeHandler handler) {
  upgrades_[std::move(path)] = Upgrade{std::move(handler), layers_.size()};
}

std::uint64_t RouteTable::BodyLimit(std::string_view path) const {
  const bool large = std::find(large_bodies_.begin(), large_bodies_.end(), path) != large_bodies_.end();
  return large ? kMaxBodyBytes : kSmallBodyBytes;
}

bool RouteTable::RunLayers(Context& ctx, std::size_t count) const {
  for (std::size_t i = 0; i < count; ++i)
    if (!layers_[i](ctx)) return false;
  return true;
}

void RouteTable::Dispatch(Context& ctx) const {
  const Route* route = nullptr;
  // An exact match ends the search: if its method is not allowed the answer is 404, even where a
  // prefix would fit.
  if (auto it = exact_.find(std::string(ctx.Path())); it != exact_.end()) {
    route = &it->second;
  } else {
    for (const auto& [prefix, candidate] : prefixes_) {
      if (ctx.Path().starts_with(prefix)) {
        route = &candidate;
        break;
      }
    }
  }
  if (!route || !Allows(route->methods, ctx.Req().method())) {
    ctx.ReplyText("404 page not found", "text/plain", bhttp::status::not_found);
    return;
  }
  if (!RunLayers(ctx, route->layer_count)) return;
  route->handler(ctx);
}

const UpgradeHandler* RouteTable::FindUpgrade(Context& ctx) const {
  auto it = upgrades_.find(std::string(ctx.Path()));
  // No layer has run yet at this point, so the caller can still dispatch the request as an
  // ordinary one.
  if (it == upgrades_.end() || ctx.Req().method() != bhttp::verb::get) return nullptr;
  if (!RunLayers(ctx, it->second.layer_count)) return nullptr;
  return &it->second.handler;
}

}  // namespace grade::http
