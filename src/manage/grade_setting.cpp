#include "manage/grade_setting.hpp"

#include <boost/json/object.hpp>

#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/refresh.hpp"
#include "store/grade_log.hpp"
#include "store/grade_setting.hpp"
#include "store/limits.hpp"
#include "store/round_result.hpp"
#include "host/numbers.hpp"

namespace grade::manage {

namespace {

// The activity's settings; the read creates missing ones and logs a failed creation, which is answered.
std::optional<store::GradeSetting> Settings(http::Context& ctx, const std::string& acid) {
  auto setting = store::GradeSetting::Detail(acid);
  if (!setting) {
    http::wrongReturn(ctx, setting.error().message, nullptr, -1);
    return std::nullopt;
  }
  return std::move(*setting);
}

}  // namespace

void GradeSetting::Detail(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  if (auto setting = Settings(ctx, acid)) http::okReturn(ctx, ToJson(*setting), 0);
}

void GradeSetting::Edit(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  auto fields = http::PostParamToMap(ctx, {"symbol,0", "score_rule", "judges_rate,0", "viewer_rate,0", "round_num",
                                           "on_auto_score", "mode", "max_score", "min_score", "on_update_score",
                                           "on_auto_grade"});
  if (!fields) return http::wrongReturn(ctx, fields.error(), nullptr, -1);
  // The trimmed rule's N is written only when sent, so that a form that does not know it leaves it alone.
  if (const auto trim = http::PostParams(ctx, "trim_count"); !trim.empty()) {
    const auto n = ParseInteger(trim);
    if (!n || *n < 1 || *n > store::kMostTrimmed || std::to_string(*n) != trim)
      return http::wrongReturn(ctx, "trim_count 须为 1 到 " + std::to_string(store::kMostTrimmed) + " 的整数", nullptr, -1);
    fields->insert_or_assign("trim_count", trim);
  }
  auto setting = Settings(ctx, acid);
  if (!setting) return;
  // The other settings may change at any time; the mode only until the first score is stored.
  if (fields->at("mode") != setting->mode) {
    auto scores = store::GradeLog::GetList({{"acid", acid}}, "1", store::kAnyRowLimit);
    if (scores.error) return StoreFailed(ctx, *scores.error);
    if (!scores.list.empty()) return http::wrongReturn(ctx, "已经产生数据无法修改", nullptr, -1);
  }
  auto updated = store::GradeSetting::Edit({{"acid", acid}}, ToFields(*fields));
  if (!updated) {
    StoreFailed(ctx, updated.error());
  } else {
    http::okReturn(ctx, "", 0);
  }
  EditRefersh(acid);
}

void GradeSetting::GetDiyCss(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  auto setting = Settings(ctx, acid);
  if (!setting) return;
  boost::json::object css;
  css["pc"] = setting->pc;
  css["h5"] = setting->h5;
  http::okReturn(ctx, std::move(css), 0);
}

void GradeSetting::EditDiyCss(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  auto fields = http::PostParamToMap(ctx, {"pc,0", "h5,0"});
  if (!fields) return http::wrongReturn(ctx, fields.error(), nullptr, -1);
  const store::Conditions activity{{"acid", acid}};
  const store::Values css{{"pc", fields->at("pc")}, {"h5", fields->at("h5")}};
  // The style sheets live in the settings row: make sure it exists, or the update would match nothing.
  if (!Settings(ctx, acid)) return;
  if (auto updated = store::GradeSetting::EditDiyCss(activity, css); !updated)
    return StoreFailed(ctx, updated.error());
  http::okReturn(ctx, nullptr, 0);
}

}  // namespace grade::manage
