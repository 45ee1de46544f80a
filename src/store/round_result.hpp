// A round's result, computed in this one place: the activity's scoring rule over each player's judges'
// scores, the audience's part when voting is on, the order, shared ranks and each player's state. Every
// ranking route, push and workbook reads it; the rule's texts ("0", "1", ...) are read only at its edge.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/audience.hpp"
#include "store/grade_setting.hpp"
#include "store/result.hpp"
#include "store/value.hpp"

namespace grade::store {

enum class ScoreRule {
  kTrimmedMean,  // "0": the average without the N highest and N lowest scores, from 2N + 1 scores on
  kMean,         // "1"
  kSum,          // anything else
  kMedian,       // "3"
};
ScoreRule ScoreRuleOf(std::string_view text);
// The trimmed mean's N from the settings' text: 1 unless it is a whole number from 1 to kMostTrimmed.
inline constexpr std::int64_t kMostTrimmed = 20;
std::int64_t TrimCountOf(std::string_view text);
// How many judges' scores the rule needs before a player has a result.
std::int64_t ScoresNeeded(ScoreRule rule, std::int64_t trim = 1);

// What a round's result is computed with: the activity's settings, read once.
struct ResultRules {
  ScoreRule rule = ScoreRule::kTrimmedMean;
  std::int64_t trim = 1;       // the trimmed mean's N
  std::string decimals = "2";  // the settings' round_num, as FormatNumber takes it
  bool voting = false;         // the audience's part is weighed in
  double judges_rate = 0.5;    // fractions of the total
  double viewer_rate = 0.5;
  VoteScale scale;             // what the audience votes on ...
  double low = 80, high = 100;  // ... scaled to this range of scores
};
ResultRules RulesOf(const GradeSetting& setting, bool voting);

// One player's live judges' scores, as the store aggregates them.
struct JudgeScores {
  std::int64_t records = 0;  // live score records
  std::int64_t count = 0;    // of them with a score
  double sum = 0;
  double high = 0;
  double low = 0;
  std::vector<double> list;  // the scores in ascending order, read only for the rules that need them
};
// Whether the rule needs each player's scores rather than their count, sum, highest and lowest.
bool NeedsScoreLists(const ResultRules& rules);

// One player as read: the identity and columns (total and rank are the result's), the judges' scores and
// the audience's votes.
struct PlayerEntry {
  Result row;
  JudgeScores judges;
  AudiencePart audience;
  double penalty = 0;  // the organiser's deductions added up
};

enum class ResultState {
  kScored,       // has a result under the rule
  kNeedsScores,  // has scores, fewer than the rule needs ("还需 N 个评分")
  kUnscored,     // no score yet ("未评分")
};
std::string_view StateName(ResultState state);  // "scored", "needs", "unscored"

struct PlayerResult {
  // The row as rankings always gave it: total formatted with the activity's decimals (the weighted total
  // when voting is on), rank the row's position.
  Result row;
  std::string judges_total;    // the judges' part under the rule, formatted
  std::string audience_total;  // the audience's average scaled to the score range, formatted
  std::string audience_average;  // the votes' average on the vote scale, formatted
  std::int64_t audience_count = 0;
  std::string penalty;      // the deductions taken off the total after the rule, formatted ("0" for none)
  std::int64_t scores = 0;  // live judges' score records
  std::int64_t needed = 0;  // scores still needed for a result (0 once scored)
  ResultState state = ResultState::kUnscored;
  // The rank to show: players whose totals read the same share the first one's rank (并列), and only
  // scored players share; each other player's rank is its position.
  std::int64_t place = 0;
  bool tied = false;
};

// Why a player has no result yet, as every page and workbook words it ("未评分", "还需 2 个评分"); empty for
// a scored player.
std::string StateText(const PlayerResult& player);

struct RoundResult {
  bool weighted = false;  // the audience's part is in the totals
  bool penalised = false;  // some player has a deduction: each row says its own
  bool whole = true;      // the whole round, not one player's total
  std::string decimals;   // the activity's round_num the figures are formatted with
  std::vector<PlayerResult> players;
  // Made once, before the result is shared, so that a kept read copies them rather than building them: the
  // rows as rankings always gave them, and (once Prepare has run) the pages' JSON, null before.
  std::vector<Result> rows;
  boost::json::value json;

  const std::vector<Result>& Rows() const { return rows; }
  // Builds the pages' JSON into json.
  void Prepare();
  // The player's row as JSON (RoundResultJson's form), or null when the player is not in the result.
  boost::json::value PlayerJson(std::int64_t player_id) const;
};

// The result of a round from its players: scored players first (in the order the store groups them, which
// decides between equal totals), then the players nobody scored, in their sort order. Judges' totals order
// the players; with voting on, the weighted totals reorder them (stably). whole: every player of the round
// is there, so ranks can be shared.
RoundResult ComputeRoundResult(const ResultRules& rules, std::vector<PlayerEntry> entries, bool whole = true);

// The audience's average scaled to the score range, formatted: the figure the weighting uses.
std::string AudienceTotal(const ResultRules& rules, const AudiencePart& part);

// A result as kept in memory and shared by every reader until the next commit.
using RoundResultRef = std::shared_ptr<const RoundResult>;

struct RoundResults {
  // The round's result (conditions acid, grade_id, optional player_id: that player's row first, then the
  // live players nobody scored). judges_only leaves the audience out whatever the activity says. Kept in
  // memory while nothing has been committed since it was read. A round that does not exist (or was
  // deleted) is not found; kept_round reads a deleted round's records all the same.
  static DbResult<RoundResultRef> Read(const Conditions& conditions, bool judges_only = false, bool kept_round = false);
  // The same, always from the database.
  static DbResult<RoundResult> ReadFromDatabase(const Conditions& conditions, bool judges_only = false,
                                                bool kept_round = false);
};

// A round's result as the pages receive it: each row's members as rankings always had them, the two parts
// and the audience's count when weighted, then scores, needed, state, (for a whole round) place and tied,
// and penalty when some player has a deduction.
// A prepared result's JSON is copied.
boost::json::value RoundResultJson(const RoundResult& result);

}  // namespace grade::store
