#include "live/grade_h5_stage.hpp"

#include <boost/json/object.hpp>

#include "live/common.hpp"

namespace grade::live {

void GradeH5Stage::GetStage(ws::Context& ctx, Cache& cache) {
  auto acid = CacheTextOf(cache, kActiveAcid);
  if (!acid) return ctx.Reply(SuccessOf(ctx, nullptr));
  auto grade_id = CacheTextOf(cache, ActiveGradeKey(*acid));
  std::string pause;
  if (grade_id) pause = CacheTextOf(cache, PauseKey(*acid, *grade_id)).value_or("");
  boost::json::object data;
  data["acid"] = *acid;
  data["grade_id"] = grade_id.value_or("");
  data["player_id"] = CacheTextOf(cache, ActivePlayerKey(*acid)).value_or("");
  data["pause"] = pause;
  ctx.Reply(SuccessOf(ctx, std::move(data)));
}

}  // namespace grade::live
