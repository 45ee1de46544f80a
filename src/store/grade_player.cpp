/*
 * Passes reads, edits and deletes of player rows straight to the shared Table template; only
 * creation has steps of its own, filling a fresh record from the caller's fields before inserting
 * it.
 */
#include "store/grade_player.hpp"

namespace grade::store {

ListResult<GradePlayer> GradePlayer::GetList(const Conditions& conditions, std::string_view page,
                                             std::string_view limit) {
  return Table<GradePlayer>::GetList(conditions, page, limit);
}

DbResult<GradePlayer> GradePlayer::Detail(const Value& id) { return Table<GradePlayer>::Detail(id); }

DbResult<GradePlayer> GradePlayer::Create(const Fields& fields) {
  auto player = Table<GradePlayer>::Fresh();
  // The id and the three time columns are not in this list, so a caller's field map is not asked
  // for them.
  CopyFields(player, fields,
             {"acid", "column_1", "column_2", "column_3", "column_4", "column_5", "img", "grade_id", "sort"});
  if (auto inserted = Table<GradePlayer>::Insert(player); !inserted) return inserted.error();
  return player;
}

DbResult<void> GradePlayer::Edit(const Conditions& conditions, const Values& values) {
  return Table<GradePlayer>::Edit(conditions, values);
}

DbResult<void> GradePlayer::Del(const Conditions& conditions) { return Table<GradePlayer>::Del(conditions); }
// Same delete as Del: the conditions alone decide how many players go.
DbResult<void> GradePlayer::Clear(const Conditions& conditions) { return Table<GradePlayer>::Del(conditions); }

}  // namespace grade::store
