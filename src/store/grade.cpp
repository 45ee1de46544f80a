#include "store/grade.hpp"

#include "store/grade_player_info.hpp"
#include "store/store_log.hpp"

namespace grade::store {

ListResult<Grade> Grade::GetList(const Conditions& conditions, std::string_view page, std::string_view limit) {
  return Table<Grade>::GetList(conditions, page, limit);
}

DbResult<Grade> Grade::Detail(const Value& id) { return Table<Grade>::Detail(id); }

DbResult<Grade> Grade::Create(const Fields& fields) {
  auto round = Table<Grade>::Fresh();
  CopyFields(round, fields, {"acid", "name", "sort"});
  if (auto inserted = Table<Grade>::Insert(round); !inserted) return inserted.error();
  auto captions = GradePlayerInfo::Create({{"grade_id", std::to_string(round.id)},
                                           {"acid", fields.Text("acid")},
                                           {"column_1", "姓名"},
                                           {"column_2", "项目名称"},
                                           {"column_3", ""},
                                           {"column_4", ""},
                                           {"column_5", ""}});
  if (!captions) {
    LogError(captions.error());
    return captions.error();
  }
  return round;
}

DbResult<void> Grade::Edit(const Conditions& conditions, const Values& values) {
  return Table<Grade>::Edit(conditions, values);
}

DbResult<void> Grade::Del(const Conditions& conditions) { return Table<Grade>::Del(conditions); }
DbResult<void> Grade::Clear(const Conditions& conditions) { return Table<Grade>::Del(conditions); }

}  // namespace grade::store
