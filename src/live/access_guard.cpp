/*
 * Gates live commands, either by wrapping a handler or by a check the caller makes first, and
 * answers each refusal itself, so callers just stop.
 */
#include "live/access_guard.hpp"

#include "live/common.hpp"
#include "store/judge_keys.hpp"
#include "ws/peer_access.hpp"

namespace grade::live {

ws::Handler OrganiserOnly(ws::Handler handler) {
  return [handler = std::move(handler)](ws::Context& ctx) {
    if (!ws::MayManage(ctx)) return pushError(ctx, -1, std::string(ws::OrganiserRequired()));
    handler(ctx);
  };
}

bool JudgeKeyAccepted(ws::Context& ctx) {
  if (!ws::NeedsJudgeKey(ctx)) return true;
  if (!ctx.Has("key")) {
    pushError(ctx, kJudgeKeyRefused, "评委链接缺少密钥，请扫描新的评委二维码");
    return false;
  }
  auto stored = store::JudgeKeys::Of(ctx.Param("judges_id"));
  if (!stored) {
    LogError(stored.error().message);
    pushError(ctx, -1, "评委密钥读取失败");
    return false;
  }
  // The lookup can succeed without finding a key; that is refused like a wrong key, whereas a
  // failed read is logged and answered with -1.
  if (!*stored || !store::JudgeKeys::Matches(**stored, ctx.Param("key"))) {
    pushError(ctx, kJudgeKeyRefused, "评委链接已失效，请向主办方索取新的评委二维码");
    return false;
  }
  return true;
}

}  // namespace grade::live
