/*
 * Checks acid, then has NoticeRefersh tell the screens; that call returns nothing, so the answer
 * is success whatever became of it.
 */
#include "manage/refresh_notice.hpp"

#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/refresh.hpp"

namespace grade::manage {

void RefreshNotice::Notice(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "活动id不能为空")) return;
  NoticeRefersh(acid);
  http::okReturn(ctx, nullptr, 0);
}

}  // namespace grade::manage
