#include "store/grade_log_item.hpp"

#include "store/grade_item.hpp"

namespace grade::store {

ListResult<GradeLogItem> GradeLogItem::GetList(const Conditions& conditions) {
  return Table<GradeLogItem>::GetList(conditions);
}

DbResult<GradeLogItem> GradeLogItem::Detail(const Value& id) { return Table<GradeLogItem>::Detail(id); }

DbResult<GradeLogItem> GradeLogItem::Create(const Fields& fields) {
  auto item = Table<GradeLogItem>::Fresh();
  CopyFields(item, fields, {"acid", "score", "grade_id", "grade_log_id", "item_id", "judges_id", "player_id"});
  if (auto inserted = Table<GradeLogItem>::Insert(item); !inserted) return inserted.error();
  return item;
}

DbResult<void> GradeLogItem::Edit(const Conditions& conditions, const Values& values) {
  return Table<GradeLogItem>::Edit(conditions, values);
}

DbResult<void> GradeLogItem::Del(const Conditions& conditions) { return Table<GradeLogItem>::Del(conditions); }
DbResult<void> GradeLogItem::Clear(const Conditions& conditions) { return Table<GradeLogItem>::Del(conditions); }

DbResult<void> GradeLogItem::AfterFind(GradeLogItem& item) {
  if (auto scoring_item = GradeItem::Detail(item.item_id)) {
    item.item_name = scoring_item->name;
    item.max_score = scoring_item->max_score;
    item.min_score = scoring_item->min_score;
  }
  return {};
}

}  // namespace grade::store
