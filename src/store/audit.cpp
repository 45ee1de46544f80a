/*
 * Writes and reads the trail of score changes. AuditedChange reads the matching records and their
 * item scores before the change, runs it, reads each record again by id and appends one row per
 * record. AuditedAction takes a ready row and appends it only if the change touched something.
 * Both keep change and rows in one transaction on the current connection, so the change passed in
 * must work on that connection too. AuditList reads the trail back in pages.
 */
#include "store/audit.hpp"

#include <algorithm>
#include <map>

#include "host/json_text.hpp"
#include "host/numbers.hpp"
#include "store/database.hpp"
#include "store/grade_log.hpp"

namespace grade::store {

namespace {

// No ORDER BY is needed, since ItemScoresText sorts the rows itself.
constexpr std::string_view kItemScores =
    "SELECT item_id, score FROM kt_ev_grade_log_item WHERE grade_log_id = ? AND delete_time IS NULL";

// The live record of that id, if any.
DbResult<std::optional<GradeLog>> LiveRecord(std::int64_t id) {
  Where where;
  where.And("id = ?", {Value(id)}).And("delete_time IS NULL");
  auto rows = Table<GradeLog>::Select(where, "");
  if (!rows) return rows.error();
  // No live row is a success with an empty optional, not an error: AuditedChange takes it to mean
  // that the change deleted the record.
  if (rows->empty()) return std::optional<GradeLog>();
  return std::optional<GradeLog>(std::move(rows->front()));
}

}  // namespace

// Ids sort as text, so "10" comes before "2". Should an item id occur in two live rows, the one
// read last wins.
DbResult<std::string> ItemScoresText(std::int64_t grade_log_id) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  Statement st(**conn, kItemScores);
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, std::to_string(grade_log_id));
  std::map<std::string, std::string> items;  // in item-id order, whatever the insertion order was
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) items[st.Text(0)] = st.Text(1);
  // Any other end of the loop means a partial read, which must not be recorded as the full set of
  // item scores.
  if (rc != SQLITE_DONE) return st.Error();
  return ItemScoresJson(items);
}

namespace {

template <class Items>
std::string ObjectText(const Items& items) {
  if (items.empty()) return {};
  std::string text = "{";
  for (const auto& [item, score] : items) {
    // More than the opening brace means that a pair is already there, so a comma goes first: items
    // 3 and 7 give {"3":"8","7":"9"}.
    if (text.size() > 1) text += ",";
    grade::json::AppendString(text, item);
    text += ":";
    grade::json::AppendString(text, score);
  }
  return text + "}";
}

}  // namespace

std::string ItemScoresJson(const std::map<std::string, std::string>& items) { return ObjectText(items); }

// Ids compare as text here too, so both ways of building the JSON agree on order: "2" then "10"
// counts as unordered and comes out as "10", "2".
std::string ItemScoresJson(const std::vector<std::pair<std::string, std::string>>& items) {
  // A terminal's item scores arrive already in item-id order without repeats; others are put in order
  // (the first of repeated ids kept) as the map does.
  const bool ordered =
      std::adjacent_find(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first >= b.first; }) ==
      items.end();
  if (ordered) return ObjectText(items);
  return ObjectText(std::map<std::string, std::string>(items.begin(), items.end()));
}

DbResult<void> AppendAudit(const GradeAudit& row) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  return AppendAudit(**conn, row);
}

DbResult<void> AppendAudit(Connection& conn, const GradeAudit& row) {
  // Written on every judge's score: one statement prepared once, no row read back.
  static constexpr std::string_view kAppend =
      "INSERT INTO kt_ev_grade_audit (create_time,acid,grade_id,player_id,judges_id,grade_log_id,actor,terminal,"
      "action,old_score,new_score,old_items,new_items,reason) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
  Statement st(conn, kAppend);
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, Now());
  // Parameter 1 is the time, so the 13 texts fill 2 to 14; their order below must stay that of the
  // column list in kAppend. The id and create_time of the row passed in are ignored.
  int index = 2;
  // The row outlives the statement's use (it is reset when st ends), so SQLite need not copy the texts.
  for (const std::string* text : {&row.acid, &row.grade_id, &row.player_id, &row.judges_id, &row.grade_log_id,
                                  &row.actor, &row.terminal, &row.action, &row.old_score, &row.new_score,
                                  &row.old_items, &row.new_items, &row.reason})
    sqlite3_bind_text(st.Raw(), index++, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
  return detail::RunToEnd(st);
}

DbResult<void> AuditedChange(const Conditions& which, std::string_view action, const AuditWho& who,
                             const std::function<DbResult<void>()>& change) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  Transaction transaction(**conn);
  if (!transaction.Ok()) return transaction.BeginError();

  // The records are fixed before the change runs, because afterwards they may no longer match the
  // conditions. With no match the change still runs and commits, without a row.
  auto where = Table<GradeLog>::Match(which);
  if (!where) return where.error();
  auto before = Table<GradeLog>::Select(*where, "id ASC");
  if (!before) return before.error();
  std::vector<std::string> items_before;
  for (const auto& record : *before) {
    auto items = ItemScoresText(record.id);
    if (!items) return items.error();
    items_before.push_back(std::move(*items));
  }

  if (auto changed = change(); !changed) return changed;

  for (std::size_t i = 0; i < before->size(); ++i) {
    const auto& old = (*before)[i];
    GradeAudit row{.acid = old.acid,
                   .grade_id = old.grade_id,
                   .player_id = old.player_id,
                   .judges_id = old.judges_id,
                   .grade_log_id = std::to_string(old.id),
                   .actor = who.actor,
                   .terminal = who.terminal,
                   .action = std::string(action),
                   .old_score = old.score,
                   .old_items = items_before[i],
                   .reason = who.reason};
    // Looked up by id, not by the conditions. A deleted record keeps new_score and new_items
    // empty: a deleted "8" is logged as old "8", new "".
    auto now = LiveRecord(old.id);
    if (!now) return now.error();
    if (*now) {
      row.new_score = (*now)->score;
      auto items = ItemScoresText(old.id);
      if (!items) return items.error();
      row.new_items = std::move(*items);
    }
    if (auto appended = AppendAudit(row); !appended) return appended;
  }
  return transaction.Commit();
}

DbResult<void> AuditedAction(const GradeAudit& row, const std::function<DbResult<void>()>& change) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  Transaction transaction(**conn);
  if (!transaction.Ok()) return transaction.BeginError();
  if (auto changed = change(); !changed) return changed;
  // SQLite counts the rows of the last finished INSERT, UPDATE or DELETE, so the change's deciding
  // statement must come last, and the count must be read before AppendAudit inserts its own row.
  // At zero the function reports success without committing.
  if (sqlite3_changes((*conn)->Raw()) == 0) return {};
  if (auto appended = AppendAudit(**conn, row); !appended) return appended;
  return transaction.Commit();
}

// A condition with an empty value counts as not given.
ListResult<GradeAudit> AuditList(const Conditions& conditions, std::string_view page, std::string_view limit) {
  Where where;
  if (const Value* acid = conditions.Find("acid"); acid && !acid->AsText().empty())
    where.And("acid IN (?, '')", {*acid});
  for (auto column : {"grade_id", "player_id", "judges_id"}) {
    if (const Value* value = conditions.Find(column); value && !value->AsText().empty())
      where.And(std::string(column) + " = ?", {*value});
  }
  // Text that is no number becomes 0: as "from" it excludes no row written by AppendAudit, as "to"
  // it excludes them all.
  if (const Value* from = conditions.Find("from"); from && !from->AsText().empty())
    where.And("create_time >= ?", {Value(ParseInteger(from->AsText()).value_or(0))});
  if (const Value* to = conditions.Find("to"); to && !to->AsText().empty())
    where.And("create_time <= ?", {Value(ParseInteger(to->AsText()).value_or(0))});
  // With no condition given, an always-true term keeps the clause from being empty.
  if (where.sql.empty()) where.And("1");
  return Table<GradeAudit>::Page(where, page, limit);
}

}  // namespace grade::store
