#include "manage/grade.hpp"
#include "manage/backup.hpp"

#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/record_routes.hpp"
#include "store/grade.hpp"

namespace grade::manage {

void Grade::Del(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kAcid.missing)) return;
  AutoBackup("round-delete");
  if (auto deleted = store::Grade::Del({{"id", http::PostParams(ctx, "id")}}); !deleted)
    return StoreFailed(ctx, deleted.error());
  http::okReturn(ctx, nullptr, 0);
}

}  // namespace grade::manage
