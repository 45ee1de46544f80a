/*
 * Looks up message members as text and lets a handler delay reading.
 */
#include "ws/context.hpp"

#include "host/json_text.hpp"

namespace grade::ws {

std::string Context::Param(std::string_view key) const {
  if (!params_) {
    auto members = json::MembersAsText(text_);
    params_.emplace(members ? std::move(*members) : std::map<std::string, std::string, std::less<>>{});
  }
  auto it = params_->find(key);
  return it == params_->end() ? std::string() : it->second;
}

Resume Context::Hold() {
  // OnRead checks this after the handler returns and then skips MaybeRead.
  held_ = true;
  return hold_ ? hold_() : Resume();
}

}  // namespace grade::ws
