#include "manage/grade_item.hpp"

#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/record_routes.hpp"
#include "store/grade_item.hpp"
#include "store/grade_log.hpp"
#include "store/grade_log_item.hpp"

namespace grade::manage {

namespace {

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

bool GradeItem::Editable(http::Context& ctx, const std::string& acid) {
  return Unlocked(ctx, store::GradeLog::GetList({{"acid", acid}}, "1", "10"));
}

void GradeItem::Del(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kAcid.missing)) return;
  // Item scores outlive a cleared round's score records, so a delete stays refused after a clear.
  if (!Unlocked(ctx, store::GradeLogItem::GetList({{"acid", acid}}))) return;
  if (auto deleted = store::GradeItem::Del({{"id", http::PostParams(ctx, "id")}}); !deleted)
    return StoreFailed(ctx, deleted.error());
  http::okReturn(ctx, nullptr, 0);
}

}  // namespace grade::manage
