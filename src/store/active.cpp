/*
 * Lists activities and changes single columns of them. Both lists build a Where and leave the
 * paging to Page, while the changes go through Set, with status as the switch between live ("1")
 * and recycle bin ("0"). AfterFind fills the two computed fields of a record.
 */
#include "store/active.hpp"

#include "store/grade_judges.hpp"

namespace grade::store {

namespace {

// Lists keep only the activities of the one customer.
constexpr std::int64_t kCustomerId = 1;

}  // namespace

ListResult<Active> Active::GetList(const Value& state, std::string_view name, std::string_view limit,
                                   std::string_view page) {
  // Read once, so that both comparisons for a running activity use the same moment.
  const auto now = Now();
  Where where;
  where.And("status = ?", {"1"}).And("customer_id = ?", {kCustomerId});
  if (const auto* text = state.Text()) {
    if (*text == "0") {
      where.And("begin_time > ?", {now});
    } else if (*text == "1") {
      where.And("begin_time < ?", {now}).And("end_time > ?", {now});
    } else if (*text == "2") {
      where.And("end_time < ?", {now});
    }
  }
  if (!name.empty()) where.And("active_name LIKE ?", {"%" + std::string(name) + "%"});
  where.And("delete_time IS NULL");
  return Page(where, page, limit);
}

ListResult<Active> Active::GetRecycle(std::string_view limit, std::string_view page) {
  Where where;
  where.And("status = ?", {"0"}).And("customer_id = ?", {kCustomerId}).And("delete_time IS NULL");
  return Page(where, page, limit);
}

// The reverse of Del: only status changes, so the activity comes back with all its other columns
// as they were.
DbResult<void> Active::PopRecycle(std::string_view id) { return Set({{"id", id}}, {{"status", "1"}}); }

DbResult<void> Active::Del(const Conditions& conditions) {
  return Set(conditions, {{"status", "0"}});
}

DbResult<void> Active::UploadImg(const Conditions& conditions, const Values& values) {
  const auto* img = values.Find("img");
  return Set(conditions, {{"img", img ? *img : Value("")}});
}

DbResult<void> Active::DiyCss(const Conditions&, const Values&) {
  // Nothing is stored, but a missing database connection is still reported as an error.
  if (auto conn = CurrentConnection(); !conn) return conn.error();
  return {};
}

DbResult<void> Active::AfterFind(Active& active) {
  Where where;
  where.And("acid = ?", {active.id}).And("delete_time IS NULL");
  // A failed count leaves the judge count empty; the record itself is still good.
  if (auto count = Table<GradeJudges>::Count(where)) active.judges_num = std::to_string(*count);
  active.active_no = active.id;
  return {};
}

}  // namespace grade::store
