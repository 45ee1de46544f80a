/*
 * Lists the column captions of rounds and supplies a round's captions on demand, creating a
 * starting pair when none exist.
 */
#include "store/grade_player_info.hpp"

namespace grade::store {

DbResult<std::vector<GradePlayerInfo>> GradePlayerInfo::GetList(const Conditions& conditions) {
  auto all = Table<GradePlayerInfo>::GetList(conditions);
  if (all.error) return *all.error;
  return std::move(all.list);
}

DbResult<GradePlayerInfo> GradePlayerInfo::Detail(const Value& grade_id, const Value& acid) {
  // The look-up goes by grade_id alone; acid matters only for a row created here.
  return DetailOrCreate({{"grade_id", grade_id}}, {{"acid", acid.AsText()},
                                                   {"grade_id", grade_id.AsText()},
                                                   {"column_1", "选手编号"},
                                                   {"column_2", "选手姓名"}});
}

}  // namespace grade::store
