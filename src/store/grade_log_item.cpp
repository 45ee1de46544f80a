#include "store/grade_log_item.hpp"

#include "store/grade_item.hpp"

namespace grade::store {

DbResult<void> GradeLogItem::AfterFind(GradeLogItem& item) {
  if (auto scoring_item = GradeItem::Detail(item.item_id)) {
    item.item_name = scoring_item->name;
    item.max_score = scoring_item->max_score;
    item.min_score = scoring_item->min_score;
  }
  return {};
}

}  // namespace grade::store
