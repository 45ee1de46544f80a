// The access rules on the live channel: big-screen commands from outside the trusted addresses need an
// organiser session, and a judge terminal there signs in and scores only with its judge's key.
#pragma once

#include "ws/context.hpp"
#include "ws/routes.hpp"

namespace grade::live {

// The code of a judge command refused because its key is missing or is not (or no longer) the judge's.
inline constexpr int kJudgeKeyRefused = -8;

// The handler, run only for a peer that may drive the show; others are answered with the error
// "需要管理员登录" and nothing happens.
ws::Handler OrganiserOnly(ws::Handler handler);

// True when the peer may act as the request's judges_id: open access, a trusted address, or the member
// "key" matching the judge's current key. Otherwise the refusal is answered and nothing else happens.
bool JudgeKeyAccepted(ws::Context& ctx);

}  // namespace grade::live
