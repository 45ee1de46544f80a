#include "store/grade_judges.hpp"

#include "store/grade_log.hpp"
#include "store/grade_log_item.hpp"
#include "store/store_log.hpp"

namespace grade::store {

namespace {

// Deletes the judges, then the score records and item scores matching `scores` (none when it is
// empty), all or nothing.
DbResult<void> DelWithScores(const Conditions& judges, const Conditions& scores) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  Transaction transaction(**conn);
  if (!transaction.Ok()) return transaction.BeginError();
  if (auto deleted = Table<GradeJudges>::Del(judges); !deleted) {
    LogError(deleted.error());
    return deleted;
  }
  if (!scores.empty()) {
    if (auto deleted = GradeLog::Del(scores); !deleted) return deleted;
    if (auto deleted = GradeLogItem::Del(scores); !deleted) return deleted;
  }
  return transaction.Commit();
}

// The conditions' entry under `key` as the one condition of the scores; empty without one.
Conditions ScoresOf(const Conditions& conditions, std::string_view key, std::string column) {
  const auto* value = conditions.Find(key);
  return value ? Conditions{{std::move(column), *value}} : Conditions{};
}

}  // namespace

DbResult<void> GradeJudges::Del(const Conditions& conditions) {
  // The scores follow the judge only when one judge is named by id.
  return DelWithScores(conditions, ScoresOf(conditions, "id", "judges_id"));
}

DbResult<void> GradeJudges::Clear(const Conditions& conditions) {
  // Every score of the activity goes, whoever gave it.
  return DelWithScores(conditions, ScoresOf(conditions, "acid", "acid"));
}

}  // namespace grade::store
