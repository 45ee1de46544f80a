// Score records: one judge's total for one player in one round; with the ranking and the listing.
#pragma once

#include <boost/describe/class.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/result.hpp"
#include "store/table.hpp"

namespace grade::store {

// One judge's score for the player on stage, as the judge terminal sends it.
struct ScoreEntry {
  std::string acid;
  std::string grade_id;
  std::string player_id;
  std::string judges_id;
  std::string score;  // stored as sent; the column reads it back canonically
  // Scoring-item id and that item's score; absent: the stored item scores stay as they are.
  std::optional<std::vector<std::pair<std::string, std::string>>> item_scores;
  // The terminal's own id of this typed score; empty for none. A score whose id this judge has already
  // had applied is not stored again: a resend after a lost receipt or a reconnect changes nothing.
  std::string score_id = {};
  // The terminal that sent it (its sender id), for the audit trail.
  std::string terminal = {};
};

struct GradeLog : Table<GradeLog> {
  std::int64_t id = 0;
  std::string acid;
  std::string player_id;
  std::string grade_id;
  std::string judges_id;
  std::string score;        // the judge's total; read back canonically ("85.50" reads "85.5")
  std::string judges_type;  // "0" judge, "1" viewer
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_ev_grade_log";
  static constexpr std::string_view kOrder = "id ASC";
  // A record created here is a judge's.
  static constexpr std::array<ColumnDefault, 1> kDefaults{{{"judges_type", "0", true}}};

  // The ranking of one round (conditions acid, grade_id, optional player_id) under the activity's
  // scoring rule, unscored live players appended in sort order, totals formatted, ranks 1..n.
  // Only the settings and round lookups report errors (and log them).
  static DbResult<std::vector<Result>> Rank(const Conditions& conditions);
  // Score records joined with player columns, judge name and round name, newest first, one page
  // (conditions acid, grade_id, optional player_id, judges_id, keyword; the keyword is ignored when the
  // limit is kExportLimit of store/limits.hpp). Only the settings lookup reports an error (and logs it).
  static ListResult<DetailResult> GetList2(const Conditions& conditions, std::string_view page,
                                           std::string_view limit);

  // Stores one judge's score atomically on this thread's connection (a savepoint when a transaction is
  // open): finds the judge's live record for the player, creates or updates it in one statement (at most
  // one live record per judge and player, however scores race), and replaces its item scores when given.
  // Returns the working record: the record found (or created) with the score text as sent. The entry's
  // score id is kept with the score in the same transaction. When the id was applied before, nothing is
  // written, *replayed is set and the judge's record as stored now comes back (an organiser's correction
  // made since is what it holds).
  static DbResult<GradeLog> StoreScore(const ScoreEntry& entry, bool* replayed = nullptr);
  // Whether this judge has had the score id applied: nothing when not; else the judge's live record for
  // that player as it is now (not found when deleted since).
  static std::optional<DbResult<GradeLog>> Applied(std::string_view judges_id, std::string_view score_id);
  // Stores a batch as the live writer does (StoreLiveBatch without votes): one transaction, each score in
  // its own savepoint so that one failing score never rolls back the others. One result per entry, in
  // order; when the commit fails, every entry fails. replayed, when given, gets one flag per entry.
  static std::vector<DbResult<GradeLog>> StoreScores(std::span<const ScoreEntry> entries,
                                                     std::vector<bool>* replayed = nullptr);
};
BOOST_DESCRIBE_STRUCT(GradeLog, (), (id, acid, player_id, grade_id, judges_id, score, judges_type, create_time,
                                     update_time, delete_time))

}  // namespace grade::store
