#include "ws/peer_access.hpp"

#include "http/access.hpp"

namespace grade::ws {

bool MayManage(const Context& ctx) {
  // Checked per command: a session that ends or signs out stops driving the show at once.
  return http::CurrentAccess().MayManage(ctx.Peer().address, ctx.Peer().cookie);
}

bool NeedsJudgeKey(const Context& ctx) { return http::CurrentAccess().NeedsJudgeKey(ctx.Peer().address); }

std::string_view OrganiserRequired() { return http::kOrganiserRequired; }

}  // namespace grade::ws
