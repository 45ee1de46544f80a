/*
 * Answers one request with an activity's name and the two style records of the chosen page kind.
 * The request is checked first, then the activity is looked up, and only then are the records read
 * and stripped. A style record that cannot be read is logged and becomes null, and the reply still
 * goes out as a success.
 */
#include "live/look.hpp"

#include <boost/json/object.hpp>

#include "live/common.hpp"
#include "store/active.hpp"
#include "store/grade_skin_h5.hpp"
#include "store/grade_skin_h5_rank.hpp"
#include "store/grade_skin_pc.hpp"
#include "store/grade_skin_pc_rank.hpp"

namespace grade::live {

namespace {

// The record's style columns only: its ids and time stamps stay on the management page.
template <class Skin>
boost::json::value StyleOf(const store::DbResult<Skin>& skin) {
  if (!skin) {
    LogError(skin.error().message);
    return nullptr;
  }
  auto json = RecordJson(*skin);
  auto& record = json.as_object();
  // Works by leaving out, not by picking: any other column RecordJson returns reaches the page.
  for (auto key : {"id", "acid", "create_time", "update_time", "delete_time"}) record.erase(key);
  return json;
}

}  // namespace

void GradeLook::Get(ws::Context& ctx) {
  if (!ctx.Has("acid") || ctx.Param("acid").empty()) return pushError(ctx, -1, "acid不能为空");
  const auto acid = ctx.Param("acid");
  // A missing page means "h5", but one sent empty is refused below.
  const auto page = ctx.Has("page") ? ctx.Param("page") : std::string("h5");
  if (page != "pc" && page != "h5") return pushError(ctx, -1, "page只能是pc或h5");
  // Records are made at their first read: only for an activity that exists.
  auto active = store::Active::GetActive(acid);
  if (!active) {
    // An unknown activity is an ordinary answer and is not logged. Other failures are, though the
    // sender gets the same message for both.
    if (!store::IsNotFound(active.error())) LogError(active.error().message);
    return pushError(ctx, -1, "活动不存在");
  }
  boost::json::object data{{"acid", acid}, {"active_name", active->active_name}};
  if (page == "pc") {
    data["main"] = StyleOf(store::GradeSkinPc::Detail(acid));
    data["rank"] = StyleOf(store::GradeSkinPcRank::Detail(acid));
  } else {
    data["main"] = StyleOf(store::GradeSkinH5::Detail(acid));
    data["rank"] = StyleOf(store::GradeSkinH5Rank::Detail(acid));
  }
  ctx.Reply(SuccessOf(ctx, std::move(data)));
}

}  // namespace grade::live
