// The audit trail of score records: one row for every change to a judge's score or its item scores,
// written in the change's own transaction, so that any result can be explained afterwards.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/result.hpp"
#include "store/table.hpp"

namespace grade::store {

// Who makes a change: a judge's terminal (its sender id) or the organiser (the client address), and the
// organiser's reason when one was given.
struct AuditWho {
  std::string actor;     // "judge" or "organiser"
  std::string terminal;  // the judge terminal's sender id, or the organiser's client address
  std::string reason;
};

// Fields left out of an initializer are empty.
struct GradeAudit {
  std::int64_t id = 0;
  std::int64_t create_time = 0;
  std::string acid = {};
  std::string grade_id = {};
  std::string player_id = {};
  std::string judges_id = {};
  std::string grade_log_id = {};
  std::string actor = {};
  std::string terminal = {};
  // "created", "changed", "deleted", "cleared" of a score record; "round-deleted" and "restored" (of the
  // whole database: acid empty) name no record.
  std::string action = {};
  std::string old_score = {};
  std::string new_score = {};
  std::string old_items = {};  // item id to item score, as a JSON object; empty when the record had none
  std::string new_items = {};
  std::string reason = {};

  static constexpr std::string_view kTable = "kt_ev_grade_audit";
  static constexpr std::string_view kOrder = "id DESC";
};
BOOST_DESCRIBE_STRUCT(GradeAudit, (), (id, create_time, acid, grade_id, player_id, judges_id, grade_log_id, actor,
                                       terminal, action, old_score, new_score, old_items, new_items, reason))

// Item id to item score as a JSON object text; empty for none.
std::string ItemScoresJson(const std::map<std::string, std::string>& items);
// The same from a list of item id and score, in any order; of repeated ids the first counts.
std::string ItemScoresJson(const std::vector<std::pair<std::string, std::string>>& items);

// The item scores of a live score record as a JSON object text (item id to score, in item-id order);
// empty when it has none.
DbResult<std::string> ItemScoresText(std::int64_t grade_log_id);

// Appends one row (its time set now). Call inside the change's transaction.
DbResult<void> AppendAudit(const GradeAudit& row);
// The same on a given connection (a database other than the live one).
DbResult<void> AppendAudit(Connection& conn, const GradeAudit& row);

// Runs a change and appends `row` in one transaction; the row is written only when the change changed
// something (a change matching nothing leaves no trace).
DbResult<void> AuditedAction(const GradeAudit& row, const std::function<DbResult<void>()>& change);

// Runs an organiser's change to the live score records that match `which` (columns of kt_ev_grade_log) in
// one transaction with a row per record it touched: each record's score and item scores before and after.
DbResult<void> AuditedChange(const Conditions& which, std::string_view action, const AuditWho& who,
                             const std::function<DbResult<void>()>& change);

// A page of the trail, newest first: conditions acid (required; the rows of the whole database, as a
// restore's, belong to every activity), optional grade_id, player_id, judges_id, and "from"/"to" (Unix
// seconds, inclusive).
ListResult<GradeAudit> AuditList(const Conditions& conditions, std::string_view page, std::string_view limit);

}  // namespace grade::store
