#include "manage/grade.hpp"
#include "manage/backup.hpp"

#include "http/params.hpp"
#include "manage/common.hpp"
#include "store/grade.hpp"

namespace grade::manage {

namespace {
constexpr const char* kNoAcid = "活动id不能为空";
}  // namespace

void Grade::GetList(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  auto result = store::Grade::GetList({{"acid", acid}}, http::GetParams(ctx, "page"), http::GetParams(ctx, "limit"));
  if (result.error) LogError(result.error->message);
  http::okReturn(ctx, ToJson(result.list), result.count);
}

void Grade::Detail(http::Context& ctx) {
  const std::string id = http::GetParams(ctx, "id");
  if (!Require(ctx, id, kNoAcid)) return;
  if (auto grade = FoundOrEmpty(ctx, store::Grade::Detail(id))) http::okReturn(ctx, ToJson(*grade), 0);
}

void Grade::Edit(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const std::string id = http::PostParams(ctx, "id");
  auto fields = http::PostParamToMap(ctx, {"acid", "name", "sort"});
  if (!fields) return http::wrongReturn(ctx, fields.error(), nullptr, -1);
  if (!id.empty()) {
    if (auto updated = store::Grade::Edit({{"id", id}}, ToFields(*fields)); !updated)
      return StoreFailed(ctx, updated.error());
    return http::okReturn(ctx, nullptr, 0);
  }
  // The new round comes with its default captions.
  auto created = store::Grade::Create(ToFields(*fields));
  if (!created) return StoreFailed(ctx, created.error());
  http::okReturn(ctx, ToJson(*created), 0);
}

void Grade::Del(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  // Players, captions and scores of the round stay.
  AutoBackup("round-delete");
  if (auto deleted = store::Grade::Del({{"id", http::PostParams(ctx, "id")}}); !deleted)
    return StoreFailed(ctx, deleted.error());
  http::okReturn(ctx, nullptr, 0);
}

}  // namespace grade::manage
