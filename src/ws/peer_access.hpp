// The server's access rules applied to the peer of a live connection, for the commands that need them.
#pragma once

#include <string_view>

#include "ws/context.hpp"

namespace grade::ws {

// The peer may drive the show: open access, a trusted address, or an organiser session in its cookie.
bool MayManage(const Context& ctx);
// Judge commands from this peer must carry the judge's key (an untrusted address without open access).
bool NeedsJudgeKey(const Context& ctx);
// The refusal's text for a command that needs an organiser session.
std::string_view OrganiserRequired();

}  // namespace grade::ws
