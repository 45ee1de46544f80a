/*
 * Creates a round and then its caption row, which carries the new round's id, so the round must be
 * inserted first.
 */
#include "store/grade.hpp"

#include "store/grade_player_info.hpp"
#include "store/store_log.hpp"

namespace grade::store {

DbResult<Grade> Grade::Create(const Fields& fields) {
  auto round = Table<Grade>::Create(fields);
  // A failed round insert returns here, before the captions, so no caption row is written without
  // a round to belong to.
  if (!round) return round;
  auto captions = GradePlayerInfo::Create({{"grade_id", std::to_string(round->id)},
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

}  // namespace grade::store
