/*
 * Copies one snapshot of the live activity's stage into the answer, so that round, player and
 * scoring state belong together even while the big screen is switching.
 */
#include "live/grade_h5_stage.hpp"

#include <boost/json/object.hpp>

#include "live/common.hpp"

namespace grade::live {

void GradeH5Stage::GetStage(ws::Context& ctx, ShowState& state) {
  auto acid = state.LiveAcid();
  if (!acid) return ctx.Reply(SuccessOf(ctx, nullptr));
  const auto stage = state.StageOf(*acid);
  boost::json::object data;
  data["acid"] = *acid;
  data["grade_id"] = stage.GradeText().value_or("");
  data["player_id"] = stage.PlayerText().value_or("");
  data["pause"] = stage.pause.value_or("");
  ctx.Reply(SuccessOf(ctx, std::move(data)));
}

}  // namespace grade::live
