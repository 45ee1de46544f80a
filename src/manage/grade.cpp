#include "manage/grade.hpp"
#include "manage/backup.hpp"

#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/record_routes.hpp"
#include "store/audit.hpp"
#include "store/grade.hpp"

namespace grade::manage {

void Grade::Del(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kAcid.missing)) return;
  const std::string id = http::PostParams(ctx, "id");
  if (!SafetyBackup(ctx, "round-delete")) return;
  // The round's score records stay; the trail says when the round went, and who removed it.
  const auto who = Organiser(ctx);
  // Named in the trail under its own activity, whatever the request said.
  const auto round = store::Grade::Detail(store::Value(id));
  const store::GradeAudit row{.acid = round ? round->acid : acid,
                              .grade_id = id,
                              .actor = who.actor,
                              .terminal = who.terminal,
                              .action = "round-deleted",
                              .reason = who.reason};
  if (auto deleted = store::AuditedAction(row, [&] { return store::Grade::Del({{"id", id}}); }); !deleted)
    return StoreFailed(ctx, deleted.error());
  http::okReturn(ctx, nullptr, 0);
}

}  // namespace grade::manage
