/*
 * Keeps handlers by path and finds them without copying.
 */
#include "ws/routes.hpp"

namespace grade::ws {

void Routes::Register(std::string path, Handler handler) { routers_[std::move(path)] = std::move(handler); }

// Null for an unregistered path; otherwise points into the table itself.
const Handler* Routes::Find(std::string_view path) const {
  auto it = routers_.find(path);
  return it == routers_.end() ? nullptr : &it->second;
}

}  // namespace grade::ws
