/*
 * Moves a reply's parts into a Response and serialises it to a string; a separate helper reorders
 * a payload's keys beforehand.
 */
#include "ws/envelope.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace grade::ws {

std::string Build(std::int64_t code, std::string msg, boost::json::value data, Router route) {
  Response response;
  response.code = code;
  response.msg = std::move(msg);
  response.data = std::move(data);
  response.route = std::move(route);
  return Serialize(response);
}

std::string BuildSuccess(Router route, boost::json::value data) {
  return Build(0, "success", std::move(data), std::move(route));
}

boost::json::object SortedMembers(const boost::json::object& members) {
  // Sorting pointers leaves the values in place; each is copied once, below.
  std::vector<const boost::json::key_value_pair*> order;
  order.reserve(members.size());
  for (const auto& member : members) order.push_back(&member);
  // Byte order: compare as unsigned chars, which std::string_view's comparison does.
  std::sort(order.begin(), order.end(),
            [](auto* a, auto* b) { return std::string_view(a->key()) < std::string_view(b->key()); });
  boost::json::object sorted(members.storage());
  sorted.reserve(order.size());
  // A boost::json object iterates in insertion order, so keys b, a, B come out B, a, b; nested
  // objects keep their own order.
  for (auto* member : order) sorted.emplace(member->key(), member->value());
  return sorted;
}

}  // namespace grade::ws
