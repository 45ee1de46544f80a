#include "store/live_batch.hpp"

#include "store/database.hpp"

namespace grade::store {

LiveBatchResult StoreLiveBatch(std::span<const ScoreEntry> scores, std::span<const Vote> votes) {
  LiveBatchResult out;
  auto fail_all = [&](const DbError& error) {
    out.scores.assign(scores.size(), error);
    out.replayed.assign(scores.size(), false);
    out.votes.assign(votes.size(), error);
    return out;
  };
  // Alone, each kind is its own transaction already.
  if (votes.empty()) {
    out.scores = GradeLog::StoreScores(scores, &out.replayed);
    return out;
  }
  if (scores.empty()) {
    out.votes = Audience::StoreVotes(votes);
    return out;
  }
  auto conn = CurrentConnection();
  if (!conn) return fail_all(conn.error());
  Transaction tx(**conn);
  if (!tx.Ok()) return fail_all(tx.BeginError());
  // Inside the open transaction both run in savepoints, and their "commits" only release them.
  out.scores = GradeLog::StoreScores(scores, &out.replayed);
  out.votes = Audience::StoreVotes(votes);
  if (!(*conn)->InTransaction()) return fail_all({SQLITE_ABORT, "the live batch was rolled back"});
  if (auto committed = tx.Commit(); !committed) return fail_all(committed.error());
  return out;
}

}  // namespace grade::store
