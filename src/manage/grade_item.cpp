#include "manage/grade_item.hpp"

#include "http/params.hpp"
#include "manage/common.hpp"
#include "store/grade_item.hpp"
#include "store/grade_log.hpp"
#include "store/grade_log_item.hpp"
#include "store/limits.hpp"

namespace grade::manage {

namespace {

constexpr const char* kNoAcid = "活动id不能为空";
constexpr const char* kLocked = "已经产生数据无法修改";

// Answers the refusal (or the error of the test) and returns false when the list holds any live record.
// Test and write are separate steps: a score stored in between is not seen.
template <class R>
bool Unlocked(http::Context& ctx, const store::ListResult<R>& data) {
  if (data.error) {
    StoreFailed(ctx, *data.error);
    return false;
  }
  if (!data.list.empty()) {
    http::wrongReturn(ctx, kLocked, nullptr, -1);
    return false;
  }
  return true;
}

}  // namespace

void GradeItem::GetList(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  auto result = store::GradeItem::GetList({{"acid", acid}});
  if (result.error) LogError(result.error->message);
  http::okReturn(ctx, ToJson(result.list), result.count);
}

void GradeItem::Detail(http::Context& ctx) {
  const std::string id = http::GetParams(ctx, "id");
  if (!Require(ctx, id, kNoAcid)) return;
  if (auto item = FoundOrEmpty(ctx, store::GradeItem::Detail(id))) http::okReturn(ctx, ToJson(*item), 0);
}

void GradeItem::Edit(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  // Once one score exists no item may be added or changed.
  if (!Unlocked(ctx, store::GradeLog::GetList({{"acid", acid}}, "1", store::kAnyRowLimit))) return;
  const std::string id = http::PostParams(ctx, "id");
  auto fields = http::PostParamToMap(ctx, {"acid", "name", "sort", "max_score", "min_score"});
  if (!fields) return http::wrongReturn(ctx, fields.error(), nullptr, -1);
  if (!id.empty()) {
    if (auto updated = store::GradeItem::Edit({{"id", id}}, ToFields(*fields)); !updated)
      return StoreFailed(ctx, updated.error());
    return http::okReturn(ctx, nullptr, 0);
  }
  auto created = store::GradeItem::Create(ToFields(*fields));
  if (!created) return StoreFailed(ctx, created.error());
  http::okReturn(ctx, ToJson(*created), 0);
}

void GradeItem::Del(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  // Item scores outlive a cleared round's score records, so a delete stays refused after a clear.
  if (!Unlocked(ctx, store::GradeLogItem::GetList({{"acid", acid}}))) return;
  if (auto deleted = store::GradeItem::Del({{"id", http::PostParams(ctx, "id")}}); !deleted)
    return StoreFailed(ctx, deleted.error());
  http::okReturn(ctx, nullptr, 0);
}

}  // namespace grade::manage
