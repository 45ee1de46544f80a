/*
 * Lists and renews the judges' keys kept by store::JudgeKeys. A renewal stores the new key,
 * answers with it and only then sends the refresh that empties the judge's room, so that a
 * terminal re-reading on the notice already meets the new key.
 */
#include "manage/judge_key.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/refresh.hpp"
#include "show/rooms.hpp"
#include "store/judge_keys.hpp"

namespace grade::manage {

void JudgeKey::GetList(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "活动id不能为空")) return;
  auto keys = store::JudgeKeys::ForActivity(acid);
  if (!keys) return StoreFailed(ctx, keys.error());
  boost::json::array list;
  for (const auto& judge : *keys) list.push_back(boost::json::object{{"judges_id", judge.judges_id}, {"key", judge.key}});
  const auto count = static_cast<std::int64_t>(list.size());
  http::okReturn(ctx, std::move(list), count);
}

void JudgeKey::Renew(http::Context& ctx) {
  const std::string id = http::PostParams(ctx, "id");
  if (!Require(ctx, id, "评委id不能为空")) return;
  auto renewed = store::JudgeKeys::Renew(id);
  if (!renewed) return StoreFailed(ctx, renewed.error());
  // Two levels: an error means the store failed, an empty value that no judge has this id. Hence
  // the double dereference below.
  if (!*renewed) return http::wrongReturn(ctx, "评委不存在", nullptr, -1);
  http::okReturn(ctx, boost::json::object{{"judges_id", id}, {"key", **renewed}}, 0);
  // Out of the judge's room at once: a terminal on the old link hears nothing more of the show.
  RefershAndDismiss(show::H5Room(id), "GradeH5", "refersh");
}

}  // namespace grade::manage
