#include "store/grade_judges.hpp"

#include "store/grade_log.hpp"
#include "store/grade_log_item.hpp"
#include "store/store_log.hpp"

namespace grade::store {

ListResult<GradeJudges> GradeJudges::GetList(const Conditions& conditions, std::string_view page,
                                             std::string_view limit) {
  return Table<GradeJudges>::GetList(conditions, page, limit);
}

DbResult<GradeJudges> GradeJudges::Detail(const Value& id) { return Table<GradeJudges>::Detail(id); }

DbResult<GradeJudges> GradeJudges::Create(const Fields& fields) {
  auto judge = Table<GradeJudges>::Fresh();
  CopyFields(judge, fields, {"acid", "info", "sort", "img"});
  if (auto inserted = Table<GradeJudges>::Insert(judge); !inserted) return inserted.error();
  return judge;
}

DbResult<void> GradeJudges::Edit(const Conditions& conditions, const Values& values) {
  return Table<GradeJudges>::Edit(conditions, values);
}

DbResult<void> GradeJudges::Del(const Conditions& conditions) {
  if (auto deleted = Table<GradeJudges>::Del(conditions); !deleted) {
    LogError(deleted.error());
    return deleted;
  }
  // The scores follow the judge only when one judge is named by id.
  const auto* id = conditions.Find("id");
  if (!id) return {};
  (void)Table<GradeLog>::Del({{"judges_id", *id}});
  return Table<GradeLogItem>::Del({{"judges_id", *id}});
}

DbResult<void> GradeJudges::Clear(const Conditions& conditions) {
  (void)Table<GradeJudges>::Del(conditions);
  // Every score of the activity goes, whoever gave it.
  const auto* acid = conditions.Find("acid");
  if (!acid) return {};
  (void)Table<GradeLog>::Del({{"acid", *acid}});
  return Table<GradeLogItem>::Del({{"acid", *acid}});
}

}  // namespace grade::store
