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

ListResult<GradeLogItem> GradeLogItem::OfJudge(const std::string& player_id, const std::string& judges_id) {
  // Item scores are written under their record with its player and judge, and a deleted record keeps
  // its item scores live, so the records of both kinds are read (each kind through its own index).
  Where where;
  where.And("grade_log_id IN (SELECT CAST(id AS TEXT) FROM kt_ev_grade_log WHERE player_id = ? AND judges_id = ?"
            " AND delete_time IS NULL UNION ALL SELECT CAST(id AS TEXT) FROM kt_ev_grade_log WHERE player_id = ?"
            " AND judges_id = ? AND delete_time IS NOT NULL)",
            {Value(player_id), Value(judges_id), Value(player_id), Value(judges_id)})
      .And("judges_id = ?", {Value(judges_id)})
      .And("player_id = ?", {Value(player_id)})
      .And("delete_time IS NULL");
  return All(where);
}

}  // namespace grade::store
