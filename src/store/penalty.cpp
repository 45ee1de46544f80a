/*
 * Records deductions from players' round results and sums them for the result computation, which
 * subtracts each sum after applying the score rule. Both changes carry an audit row: Add writes it
 * inside its own transaction, Withdraw hands it to AuditedAction along with the delete. OfRound
 * returns the records themselves, Totals only a sum for each player.
 */
#include "store/penalty.hpp"

#include "host/numbers.hpp"
#include "store/database.hpp"

namespace grade::store {

DbResult<GradePenalty> Penalties::Add(const NewPenalty& penalty, const AuditWho& who) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  // Opened before the first write, so that the deduction and its audit row are committed together;
  // an error in either returns before Commit is reached.
  Transaction transaction(**conn);
  if (!transaction.Ok()) return transaction.BeginError();
  auto created = GradePenalty::Create({{"acid", penalty.acid},
                                       {"grade_id", penalty.grade_id},
                                       {"player_id", penalty.player_id},
                                       {"points", penalty.points},
                                       {"reason", penalty.reason}});
  if (!created) return created.error();
  GradeAudit row{.acid = penalty.acid,
                 .grade_id = penalty.grade_id,
                 .player_id = penalty.player_id,
                 .actor = who.actor,
                 .terminal = who.terminal,
                 .action = "penalised",
                 .new_score = penalty.points,
                 .reason = penalty.reason};
  if (auto appended = AppendAudit(**conn, row); !appended) return appended.error();
  if (auto committed = transaction.Commit(); !committed) return committed.error();
  return created;
}

DbResult<void> Penalties::Withdraw(std::int64_t id, std::string_view acid, const AuditWho& who) {
  // Matching on acid as well as id means that another activity's deduction counts as not found and
  // stays in place.
  auto found = GradePenalty::DetailByCon({{"id", id}, {"acid", acid}});
  if (!found) {
    if (IsNotFound(found.error())) return {};
    return found.error();
  }
  // Filled from the stored record before the delete, since the caller passes only ids; without a
  // reason for the withdrawal, the deduction's own reason is logged.
  GradeAudit row{.acid = found->acid,
                 .grade_id = found->grade_id,
                 .player_id = found->player_id,
                 .actor = who.actor,
                 .terminal = who.terminal,
                 .action = "penalty-withdrawn",
                 .old_score = found->points,
                 .reason = who.reason.empty() ? found->reason : who.reason};
  return AuditedAction(row, [&] { return GradePenalty::Del({{"id", id}}); });
}

DbResult<std::vector<GradePenalty>> Penalties::OfRound(std::string_view grade_id) {
  auto list = GradePenalty::GetList({{"grade_id", grade_id}});
  if (list.error) return *list.error;
  // The move is needed because a member of a local is not moved implicitly on return; without it
  // the whole list would be copied.
  return std::move(list.list);
}

DbResult<std::unordered_map<std::int64_t, double>> Penalties::Totals(std::string_view grade_id) {
  std::unordered_map<std::int64_t, double> totals;
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  Statement st(**conn, "SELECT player_id, points FROM kt_ev_grade_penalty WHERE grade_id = ? AND delete_time IS NULL");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, grade_id);
  // A player's sum starts at 0 on first sight, so points "1.5" and "2" give 3.5. Text that does
  // not parse as a number adds 0.
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) totals[st.Int(0)] += ParseNumber(st.Text(1)).value_or(0);
  if (rc != SQLITE_DONE) return st.Error();
  return totals;
}

}  // namespace grade::store
