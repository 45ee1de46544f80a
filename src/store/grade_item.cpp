/*
 * Forwards item operations to the shared table code, except Create, which builds the row itself
 * from a fixed list of fields.
 */
#include "store/grade_item.hpp"

namespace grade::store {

ListResult<GradeItem> GradeItem::GetList(const Conditions& conditions) {
  return Table<GradeItem>::GetList(conditions);
}

DbResult<GradeItem> GradeItem::Detail(const Value& id) { return Table<GradeItem>::Detail(id); }

DbResult<GradeItem> GradeItem::Create(const Fields& fields) {
  auto item = Table<GradeItem>::Fresh();
  // Names outside this list, such as id or create_time, are not copied from the caller's fields.
  CopyFields(item, fields, {"acid", "name", "sort", "max_score", "min_score"});
  if (auto inserted = Table<GradeItem>::Insert(item); !inserted) return inserted.error();
  return item;
}

DbResult<void> GradeItem::Edit(const Conditions& conditions, const Values& values) {
  return Table<GradeItem>::Edit(conditions, values);
}

DbResult<void> GradeItem::Del(const Conditions& conditions) { return Table<GradeItem>::Del(conditions); }
// Runs the same deletion as Del; the conditions alone set its reach.
DbResult<void> GradeItem::Clear(const Conditions& conditions) { return Table<GradeItem>::Del(conditions); }

}  // namespace grade::store
