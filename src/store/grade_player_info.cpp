#include "store/grade_player_info.hpp"

#include "store/store_log.hpp"

namespace grade::store {

DbResult<std::vector<GradePlayerInfo>> GradePlayerInfo::GetList(const Conditions& conditions) {
  auto all = Table<GradePlayerInfo>::GetList(conditions);
  if (all.error) return *all.error;
  return std::move(all.list);
}

DbResult<GradePlayerInfo> GradePlayerInfo::Detail(const Value& grade_id, const Value& acid) {
  auto found = Table<GradePlayerInfo>::DetailByCon({{"grade_id", grade_id}});
  if (found || !IsNotFound(found.error())) return found;
  auto created = Create({{"acid", acid.AsText()},
                         {"grade_id", grade_id.AsText()},
                         {"column_1", "选手编号"},
                         {"column_2", "选手姓名"}});
  if (!created) LogError(created.error());
  return created;
}

DbResult<GradePlayerInfo> GradePlayerInfo::Create(const Fields& fields) {
  auto info = Table<GradePlayerInfo>::Fresh();
  CopyFields(info, fields, {"acid", "column_1", "column_2", "column_3", "column_4", "column_5", "grade_id"});
  if (auto inserted = Table<GradePlayerInfo>::Insert(info); !inserted) return inserted.error();
  return info;
}

DbResult<void> GradePlayerInfo::Edit(const Conditions& conditions, const Values& values) {
  return Table<GradePlayerInfo>::Edit(conditions, values);
}

DbResult<void> GradePlayerInfo::Del(const Conditions& conditions) {
  return Table<GradePlayerInfo>::Del(conditions);
}
DbResult<void> GradePlayerInfo::Clear(const Conditions& conditions) {
  return Table<GradePlayerInfo>::Del(conditions);
}

}  // namespace grade::store
