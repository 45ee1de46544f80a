#include "store/round_result.hpp"

#include <boost/json/value_from.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "host/numbers.hpp"
#include "store/commit_generation.hpp"
#include "store/grade.hpp"
#include "store/grade_player.hpp"
#include "store/limits.hpp"
#include "store/number_format.hpp"
#include "store/penalty.hpp"
#include "store/store_log.hpp"

namespace grade::store {

namespace {

// The judges' total as rankings always read it: SQLite's text of a REAL, 15 significant digits, which
// the formatting then rounds. Rounding from the full double instead could move a total by one last digit.
std::string JudgesText(double value) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return n > 0 && n < static_cast<int>(sizeof buffer) ? std::string(buffer, static_cast<std::size_t>(n)) : "0";
}

// Full precision, so that only the final formatting rounds.
std::string NumberText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : "0";
}

// The mean of sorted scores without the trim lowest and trim highest.
double TrimmedMean(const std::vector<double>& sorted, std::int64_t trim) {
  const auto n = static_cast<std::int64_t>(sorted.size());
  if (n < 2 * trim + 1) return 0;
  double sum = 0;
  for (auto i = trim; i < n - trim; ++i) sum += sorted[static_cast<std::size_t>(i)];
  return sum / static_cast<double>(n - 2 * trim);
}

double Median(const std::vector<double>& sorted) {
  if (sorted.empty()) return 0;
  const auto mid = sorted.size() / 2;
  return sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

double RuleValue(const ResultRules& rules, const JudgeScores& s) {
  switch (rules.rule) {
    case ScoreRule::kTrimmedMean:
      // N = 1 keeps the aggregate form, so that its totals stay exactly as they always were.
      if (rules.trim != 1) return TrimmedMean(s.list, rules.trim);
      return s.count < 3 ? 0 : (s.sum - s.high - s.low) / static_cast<double>(s.count - 2);
    case ScoreRule::kMean:
      return s.count == 0 ? 0 : s.sum / static_cast<double>(s.count);
    case ScoreRule::kSum:
      return s.sum;
    case ScoreRule::kMedian:
      return Median(s.list);
  }
  return 0;
}

double ScaledAudience(const ResultRules& rules, const AudiencePart& part) {
  if (part.count <= 0) return 0;
  return rules.low + (part.average - static_cast<double>(rules.scale.min)) * (rules.high - rules.low) /
                         static_cast<double>(rules.scale.max - rules.scale.min);
}

// The state a player's scores give it under the rule, and how many more it needs.
std::pair<ResultState, std::int64_t> StateOf(const ResultRules& rules, std::int64_t records) {
  const auto needed = ScoresNeeded(rules.rule, rules.trim);
  if (records <= 0) return {ResultState::kUnscored, needed};
  if (records < needed) return {ResultState::kNeedsScores, needed - records};
  return {ResultState::kScored, 0};
}

}  // namespace

ScoreRule ScoreRuleOf(std::string_view text) {
  if (text == "0") return ScoreRule::kTrimmedMean;
  if (text == "1") return ScoreRule::kMean;
  if (text == "3") return ScoreRule::kMedian;
  return ScoreRule::kSum;
}

std::int64_t TrimCountOf(std::string_view text) {
  const auto n = ParseInteger(text);
  return n && *n >= 1 && *n <= kMostTrimmed ? *n : 1;
}

std::int64_t ScoresNeeded(ScoreRule rule, std::int64_t trim) {
  return rule == ScoreRule::kTrimmedMean ? 2 * trim + 1 : 1;
}

bool NeedsScoreLists(const ResultRules& rules) {
  return rules.rule == ScoreRule::kMedian || (rules.rule == ScoreRule::kTrimmedMean && rules.trim != 1);
}

std::string_view StateName(ResultState state) {
  switch (state) {
    case ResultState::kScored:
      return "scored";
    case ResultState::kNeedsScores:
      return "needs";
    case ResultState::kUnscored:
      return "unscored";
  }
  return "unscored";
}

std::string StateText(const PlayerResult& player) {
  switch (player.state) {
    case ResultState::kScored:
      return {};
    case ResultState::kNeedsScores:
      return "还需 " + std::to_string(player.needed) + " 个评分";
    case ResultState::kUnscored:
      return "未评分";
  }
  return {};
}

ResultRules RulesOf(const GradeSetting& setting, bool voting) {
  ResultRules rules{.rule = ScoreRuleOf(setting.score_rule),
                    .trim = TrimCountOf(setting.trim_count),
                    .decimals = setting.round_num,
                    .voting = voting,
                    .judges_rate = ParseNumber(setting.judges_rate).value_or(0) / 100,
                    .viewer_rate = ParseNumber(setting.viewer_rate).value_or(0) / 100,
                    .scale = ScaleOf(setting)};
  // The audience's average is scaled to the score range, or left on its own scale when the range is
  // unusable.
  auto lo = ParseNumber(setting.min_score);
  auto hi = ParseNumber(setting.max_score);
  if (lo && hi && *hi > *lo) {
    rules.low = *lo;
    rules.high = *hi;
  } else {
    rules.low = static_cast<double>(rules.scale.min);
    rules.high = static_cast<double>(rules.scale.max);
  }
  return rules;
}

std::string AudienceTotal(const ResultRules& rules, const AudiencePart& part) {
  return FormatNumber(NumberText(ScaledAudience(rules, part)), rules.decimals);
}

RoundResult ComputeRoundResult(const ResultRules& rules, std::vector<PlayerEntry> entries, bool whole) {
  struct Computed {
    PlayerResult result;
    double judges = 0;
    double ranked = 0;  // the judges' result less the deductions: what orders the players
    double total = 0;
  };
  bool result_penalised = false;
  std::vector<Computed> computed;
  computed.reserve(entries.size());
  for (auto& entry : entries) {
    Computed c;
    c.result.row = std::move(entry.row);
    const auto [state, needed] = StateOf(rules, entry.judges.records);
    c.result.scores = entry.judges.records;
    c.result.state = state;
    c.result.needed = needed;
    c.judges = entry.judges.records > 0 ? RuleValue(rules, entry.judges) : 0;
    c.result.judges_total = FormatNumber(JudgesText(c.judges), rules.decimals);
    c.result.penalty = entry.penalty != 0 ? FormatNumber(NumberText(entry.penalty), rules.decimals) : "0";
    // Deductions come off a result, after the rule (and the audience's part): a player without a result
    // has nothing to take them from.
    const double penalty = state == ResultState::kScored ? entry.penalty : 0;
    c.ranked = c.judges - penalty;
    if (rules.voting) {
      // The judges' part counts as shown: the weighted total never disagrees with the figures beside it.
      const double audience = ScaledAudience(rules, entry.audience);
      c.result.audience_total = FormatNumber(NumberText(audience), rules.decimals);
      c.result.audience_average = FormatNumber(NumberText(entry.audience.average), rules.decimals);
      c.result.audience_count = entry.audience.count > 0 ? entry.audience.count : 0;
      c.total = ParseNumber(c.result.judges_total).value_or(0) * rules.judges_rate + audience * rules.viewer_rate - penalty;
      c.result.row.total = FormatNumber(NumberText(c.total), rules.decimals);
    } else {
      c.total = c.ranked;
      c.result.row.total = penalty != 0 ? FormatNumber(JudgesText(c.ranked), rules.decimals) : c.result.judges_total;
    }
    if (entry.penalty != 0) result_penalised = true;
    computed.push_back(std::move(c));
  }
  // The judges' order: scored players by total, equal totals in the order read; the unscored after them.
  std::stable_sort(computed.begin(), computed.end(), [](const Computed& a, const Computed& b) {
    const bool a_scored = a.result.scores > 0, b_scored = b.result.scores > 0;
    if (a_scored != b_scored) return a_scored;
    return a_scored && a.ranked > b.ranked;
  });
  // The weighted totals reorder them, stably, so that equal totals keep the judges' order. Players without
  // a judges' result follow those with one: the audience's votes alone rank nobody.
  if (rules.voting && whole) {
    std::stable_sort(computed.begin(), computed.end(), [](const Computed& a, const Computed& b) {
      const bool a_ranked = a.result.state == ResultState::kScored, b_ranked = b.result.state == ResultState::kScored;
      if (a_ranked != b_ranked) return a_ranked;
      return a.total > b.total;
    });
  }
  RoundResult result{.weighted = rules.voting, .penalised = result_penalised, .whole = whole, .decimals = rules.decimals,
                     .players = {}, .rows = {}, .json = nullptr};
  result.players.reserve(computed.size());
  for (auto& c : computed) {
    auto& player = result.players.emplace_back(std::move(c.result));
    const auto position = static_cast<std::int64_t>(result.players.size());
    player.row.rank = position;
    player.place = position;
    if (!whole || position == 1) continue;
    auto& before = result.players[result.players.size() - 2];
    if (player.state == ResultState::kScored && before.state == ResultState::kScored &&
        player.row.total == before.row.total) {
      player.place = before.place;
      player.tied = before.tied = true;
    }
  }
  result.rows.reserve(result.players.size());
  for (const auto& player : result.players) result.rows.push_back(player.row);
  return result;
}

namespace {

struct RoundOf {
  std::string id;  // as stored, whatever form it was asked with
  std::string name;
};

// The round; a deleted one too when kept is set (its records can still be ranked).
DbResult<RoundOf> FindRound(std::string_view grade_id, bool kept) {
  auto round = Grade::Detail(grade_id);
  if (round) return RoundOf{std::to_string(round->id), round->name};
  if (!kept || !IsNotFound(round.error())) return round.error();
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  Statement st(**conn, "SELECT id, name FROM kt_ev_grade WHERE id = ?");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, grade_id);
  int rc = st.Step();
  if (rc == SQLITE_ROW) return RoundOf{st.Text(0), st.Text(1)};
  if (rc != SQLITE_DONE) return st.Error();
  return NotFoundError();
}

// A player's row before its result: the round's name, the player's id, photo and five columns (read from
// the statement's columns img and first_column onwards).
Result PlayerRow(std::string round_name, std::int64_t player_id, const Statement& st, int img, int first_column) {
  return Result{.name = std::move(round_name),
                .player_id = player_id,
                .img = st.Text(img),
                .total = {},
                .rank = 0,
                .column_1 = st.Text(first_column),
                .column_2 = st.Text(first_column + 1),
                .column_3 = st.Text(first_column + 2),
                .column_4 = st.Text(first_column + 3),
                .column_5 = st.Text(first_column + 4)};
}

// An id written as ids are stored: the decimal form of a non-negative integer ("7", never "07" or "+7").
bool IsCanonicalId(std::string_view id) {
  auto value = ParseInteger(id);
  return value && *value >= 0 && std::to_string(*value) == id;
}

// The scored players with their judges' scores, in the order the scores group by player; a failed query
// gives none.
//
// Players and rounds are not tested for deletion: a deleted player's scores still count, with that
// player's columns. The player and round are joined once per group rather than once per score.
std::vector<PlayerEntry> ScoredEntries(std::string_view grade_id, std::string_view player_id) {
  std::vector<PlayerEntry> entries;
  auto conn = CurrentConnection();
  if (!conn) return entries;
  const bool one_player = !player_id.empty();
  // The record's own player_id test lets one player's total use the judge index instead of scanning the
  // round. Ids are written as canonical decimal text, so for a canonical id it keeps the same records as
  // the numeric comparison through the player (p.id = ?), which stays the rule.
  const bool own_column = one_player && IsCanonicalId(player_id);
  std::string sql =
      "SELECT t.num,t.scored,t.total,t.high,t.low,t.player_id,p.column_1,p.column_2,p.column_3,p.column_4,"
      "p.column_5,p.img,g.name FROM (SELECT count(*) num,count(l.score) scored,sum(l.score) total,"
      "max(l.score) high,min(l.score) low,l.player_id,l.grade_id FROM `kt_ev_grade_log` l"
      " WHERE l.grade_id = ? AND l.delete_time IS NULL";
  if (own_column) sql += " AND l.player_id = ?";
  sql += " group by l.player_id) t"
         " left join kt_ev_grade_player p on p.id=t.player_id"
         " left join kt_ev_grade g on g.id=t.grade_id";
  if (one_player) sql += " WHERE p.id = ?";
  Statement st(**conn, sql);
  if (!st.Ok()) return entries;
  int index = 1;
  st.Bind(index++, grade_id);
  if (own_column) st.Bind(index++, player_id);
  if (one_player) st.Bind(index++, player_id);
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    entries.push_back(PlayerEntry{.row = PlayerRow(st.Text(12), st.Int(5), st, 11, 6),
                                  .judges = {.records = st.Int(0),
                                             .count = st.Int(1),
                                             .sum = st.Real(2),
                                             .high = st.Real(3),
                                             .low = st.Real(4),
                                             .list = {}},
                                  .audience = {}});
  }
  if (rc != SQLITE_DONE) entries.clear();
  return entries;
}

// Each scored player's scores in ascending order, for the rules that need them (same records as
// ScoredEntries: the round's live ones, one player's by its own column when the id allows). False when
// the query fails.
bool ReadScoreLists(std::string_view grade_id, std::string_view player_id, std::vector<PlayerEntry>& entries) {
  auto conn = CurrentConnection();
  if (!conn) return false;
  const bool own_column = !player_id.empty() && IsCanonicalId(player_id);
  Statement st(**conn, own_column ? "SELECT player_id, score FROM kt_ev_grade_log WHERE grade_id = ? AND player_id = ?"
                                    " AND delete_time IS NULL AND score IS NOT NULL"
                                  : "SELECT player_id, score FROM kt_ev_grade_log WHERE grade_id = ?"
                                    " AND delete_time IS NULL AND score IS NOT NULL");
  if (!st.Ok()) return false;
  st.Bind(1, grade_id);
  if (own_column) st.Bind(2, player_id);
  std::unordered_map<std::int64_t, std::vector<double>> lists;
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) lists[st.Int(0)].push_back(st.Real(1));
  if (rc != SQLITE_DONE) return false;
  for (auto& entry : entries) {
    auto it = lists.find(entry.row.player_id);
    if (it == lists.end()) continue;
    entry.judges.list = std::move(it->second);
    std::sort(entry.judges.list.begin(), entry.judges.list.end());
  }
  return true;
}

// The round's live players in sort order (the first kAllRowsLimit) that are not among the scored; a
// failed query gives none. The order comes from the player index alone; only the missing players are read
// in full.
std::vector<PlayerEntry> UnscoredEntries(std::string_view grade_id, const std::string& round_name,
                                         const std::unordered_set<std::int64_t>& scored) {
  std::vector<PlayerEntry> entries;
  auto conn = CurrentConnection();
  if (!conn) return entries;
  std::vector<std::int64_t> missing;
  {
    Statement st(**conn, "SELECT id FROM kt_ev_grade_player WHERE grade_id = ? AND delete_time IS NULL ORDER BY " +
                             std::string(GradePlayer::kOrder) + " LIMIT " + std::string(kAllRowsLimit));
    if (!st.Ok()) return entries;
    st.Bind(1, grade_id);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
      if (!scored.contains(st.Int(0))) missing.push_back(st.Int(0));
    }
    if (rc != SQLITE_DONE) return entries;
  }
  Statement st(**conn, "SELECT img,column_1,column_2,column_3,column_4,column_5 FROM kt_ev_grade_player WHERE id = ?");
  if (!st.Ok()) return entries;
  for (auto id : missing) {
    st.Reset();
    st.Bind(1, id);
    if (st.Step() != SQLITE_ROW) continue;
    entries.push_back(PlayerEntry{.row = PlayerRow(round_name, id, st, 0, 1),
                                  .judges = {},
                                  .audience = {}});
  }
  return entries;
}

// Results as last read, each with the commit generation read before reading it: one is served while
// nothing has been committed since, so it is exactly what reading would give now.
class ResultCache {
 public:
  RoundResultRef Find(const std::string& key, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.generation != generation) return nullptr;
    return it->second.result;
  }

  void Keep(std::string key, std::uint64_t generation, RoundResultRef result) {
    std::lock_guard lock(mutex_);
    // Rounds asked for during a show are few; a burst of others starts the table afresh.
    if (entries_.size() >= kLimit && !entries_.contains(key)) entries_.clear();
    entries_.insert_or_assign(std::move(key), Entry{generation, std::move(result)});
  }

 private:
  static constexpr std::size_t kLimit = 256;
  struct Entry {
    std::uint64_t generation = 0;
    RoundResultRef result;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

ResultCache& Results() {
  static ResultCache cache;
  return cache;
}

// The conditions and flags the result reads, each condition length-prefixed so that no two sets share a key.
std::string ResultKey(const Conditions& conditions, bool judges_only, bool kept_round) {
  std::string key{judges_only ? 'j' : 'a', kept_round ? 'k' : 'l'};
  for (auto name : {"acid", "grade_id", "player_id"}) {
    auto text = conditions.Text(name);
    key.append(std::to_string(text.size())).append(":").append(text);
  }
  return key;
}

}  // namespace

DbResult<RoundResultRef> RoundResults::Read(const Conditions& conditions, bool judges_only, bool kept_round) {
  auto read = [&]() -> DbResult<RoundResultRef> {
    auto result = ReadFromDatabase(conditions, judges_only, kept_round);
    if (!result) return result.error();
    // Only the judges' ranking is read as rows alone; every other reader sends the JSON.
    if (!judges_only) result->Prepare();
    return std::make_shared<const RoundResult>(std::move(*result));
  };
  auto conn = CurrentConnection();
  // Inside a transaction the connection sees its own writes before they are committed (or rolled back):
  // nothing read there is served from memory or kept.
  if (!conn || (*conn)->InTransaction()) return read();
  // Read before the result is: a commit after this point makes what is read below unservable.
  const auto generation = CommitGeneration();
  if (generation == 0) return read();
  auto key = ResultKey(conditions, judges_only, kept_round);
  if (auto kept = Results().Find(key, generation)) return kept;
  auto result = read();
  if (result) Results().Keep(std::move(key), generation, *result);
  return result;
}

DbResult<RoundResult> RoundResults::ReadFromDatabase(const Conditions& conditions, bool judges_only,
                                                     bool kept_round) {
  const auto acid = conditions.Text("acid");
  auto setting = GradeSetting::Detail(acid);
  if (!setting) {
    LogError(setting.error());
    return setting.error();
  }
  auto round = FindRound(conditions.Text("grade_id"), kept_round);
  if (!round) {
    LogError(round.error());
    return round.error();
  }
  const auto& grade_id = round->id;
  const auto player_id = conditions.Text("player_id");
  bool voting = false;
  if (!judges_only) {
    // A failed read of the switch is logged and leaves the judges' result standing.
    auto audience = Audience::Setting(acid);
    if (audience) voting = audience->vote;
    else LogError(audience.error());
  }
  auto rules = RulesOf(*setting, voting);
  auto entries = ScoredEntries(grade_id, player_id);
  if (NeedsScoreLists(rules) && !ReadScoreLists(grade_id, player_id, entries)) entries.clear();
  std::unordered_set<std::int64_t> scored;
  for (const auto& entry : entries) scored.insert(entry.row.player_id);
  for (auto& entry : UnscoredEntries(grade_id, round->name, scored)) entries.push_back(std::move(entry));
  if (auto penalties = Penalties::Totals(grade_id); !penalties) {
    LogError(penalties.error());
    return penalties.error();
  } else if (!penalties->empty()) {
    for (auto& entry : entries) {
      if (auto it = penalties->find(entry.row.player_id); it != penalties->end()) entry.penalty = it->second;
    }
  }
  if (voting) {
    auto parts = Audience::Parts(grade_id);
    if (!parts) {
      LogError(parts.error());
      rules.voting = false;
    } else {
      for (auto& entry : entries) {
        if (auto part = parts->find(entry.row.player_id); part != parts->end()) entry.audience = part->second;
      }
    }
  }
  return ComputeRoundResult(rules, std::move(entries), player_id.empty());
}

boost::json::value RoundResult::PlayerJson(std::int64_t player_id) const {
  for (std::size_t i = 0; i < players.size(); ++i) {
    if (players[i].row.player_id != player_id) continue;
    if (json.is_array()) return json.as_array()[i];
    RoundResult one{.weighted = weighted, .penalised = penalised, .whole = whole, .decimals = decimals,
                    .players = {players[i]}, .rows = {}, .json = nullptr};
    return RoundResultJson(one).as_array().front();
  }
  return nullptr;
}

void RoundResult::Prepare() {
  json = nullptr;
  json = RoundResultJson(*this);
}

boost::json::value RoundResultJson(const RoundResult& result) {
  if (!result.json.is_null()) return result.json;
  boost::json::array list;
  list.reserve(result.players.size());
  for (const auto& player : result.players) {
    auto row = boost::json::value_from(player.row);
    auto& object = row.as_object();
    if (result.weighted) {
      object["judges_total"] = player.judges_total;
      object["audience_total"] = player.audience_total;
      object["audience_count"] = player.audience_count;
    }
    object["scores"] = player.scores;
    object["needed"] = player.needed;
    object["state"] = StateName(player.state);
    if (result.whole) {
      object["place"] = player.place;
      object["tied"] = player.tied;
    }
    if (result.penalised) object["penalty"] = player.penalty;
    list.push_back(std::move(row));
  }
  return list;
}

}  // namespace grade::store
