/*
 * Reads an activity's scoring settings and inserts a row of defaults when the read finds none, so
 * a first read can write. Both edit methods go through the same Table::Set call and differ only in
 * name.
 */
#include "store/grade_setting.hpp"

#include "store/store_log.hpp"

namespace grade::store {

DbResult<GradeSetting> GradeSetting::Detail(const Value& acid) {
  auto found = Table<GradeSetting>::DetailByCon({{"acid", acid}});
  // Only a not-found result goes on to Ini. Any other error is returned as it is, so a failed read
  // does not lead to an insert.
  if (found || !IsNotFound(found.error())) return found;
  auto created = Ini(acid.AsText());
  // Ini returns its error without logging it, so it is logged here.
  if (!created) LogError(created.error());
  return created;
}

DbResult<GradeSetting> GradeSetting::Ini(std::string_view acid) {
  auto setting = Table<GradeSetting>::Fresh();
  setting.acid = acid;
  setting.score_rule = "0";
  setting.judges_rate = "50.00";
  setting.viewer_rate = "50.00";
  setting.round_num = "2";
  setting.on_auto_score = "0";
  setting.mode = "1";
  setting.max_score = "100.00";
  setting.min_score = "80.00";
  setting.on_update_score = "0";
  setting.on_auto_grade = "0";
  if (auto inserted = Table<GradeSetting>::Insert(setting); !inserted) return inserted.error();
  return setting;
}

DbResult<void> GradeSetting::Edit(const Conditions& conditions, const Values& values) {
  return Table<GradeSetting>::Set(conditions, values);
}

DbResult<void> GradeSetting::EditDiyCss(const Conditions& conditions, const Values& values) {
  return Table<GradeSetting>::Set(conditions, values);
}

}  // namespace grade::store
