// The two hand-written queries over score records: the ranking of a round and the joined listing.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "host/numbers.hpp"
#include "store/commit_generation.hpp"
#include "store/grade.hpp"
#include "store/grade_log.hpp"
#include "store/grade_player.hpp"
#include "store/grade_setting.hpp"
#include "store/limits.hpp"
#include "store/number_format.hpp"
#include "store/rank_cache.hpp"
#include "store/store_log.hpp"

namespace grade::store {

namespace {

constexpr std::string_view kListJoins =
    " FROM `kt_ev_grade_log` l "
    " left join kt_ev_grade_player p on p.id=l.player_id"
    " left join kt_ev_grade_judges j on j.id=l.judges_id"
    " left join kt_ev_grade g on g.id=l.grade_id";

// Scores are REAL, so averages are never integer divisions.
std::string_view TotalExpression(std::string_view score_rule) {
  if (score_rule == "0") {
    return "(case when count(l.score)<3 then 0 else ((sum(l.score)- max(l.score)-min(l.score))/"
           "(count(l.score)-2)) end)  as total";
  }
  if (score_rule == "1") return "(sum(l.score))/(count(l.score))  as total";
  return "sum(l.score) as total";
}

// An id written as ids are stored: the decimal form of a non-negative integer ("7", never "07" or "+7").
bool IsCanonicalId(std::string_view id) {
  auto value = ParseInteger(id);
  return value && *value >= 0 && std::to_string(*value) == id;
}

// The scored players, best total first; a failed query gives no rows.
//
// Grouped by l.player_id as the ranking query always was, with the player and round joined once per
// group rather than once per score: every score of a group has the same player_id and (by the round
// test) the same grade_id text, so each group joins the same rows either way. Players and rounds are
// not tested for deletion: a deleted player's scores still rank, with that player's columns.
std::vector<Result> RankedRows(std::string_view score_rule, std::string_view grade_id, std::string_view player_id) {
  std::vector<Result> rows;
  auto conn = CurrentConnection();
  if (!conn) return rows;
  const bool one_player = !player_id.empty();
  // The record's own player_id test lets the one-player total use the judge index instead of scanning
  // the round. Ids are written as canonical decimal text, so for a canonical id it keeps the same
  // records as the numeric comparison through the player (p.id = ?), which stays the rule.
  const bool own_column = one_player && IsCanonicalId(player_id);
  std::string sql = "SELECT t.total,t.num,t.player_id,p.column_1,p.column_2,p.column_3,p.column_4,p.column_5,p.img,g.name"
                    " FROM (SELECT " + std::string(TotalExpression(score_rule)) +
                    ",count(*) num,l.player_id,l.grade_id FROM `kt_ev_grade_log` l"
                    " WHERE l.grade_id = ? AND l.delete_time IS NULL";
  if (own_column) sql += " AND l.player_id = ?";
  sql += " group by l.player_id) t"
         " left join kt_ev_grade_player p on p.id=t.player_id"
         " left join kt_ev_grade g on g.id=t.grade_id";
  if (one_player) sql += " WHERE p.id = ?";
  sql += " order by t.total desc";
  Statement st(**conn, sql);
  if (!st.Ok()) return rows;
  int index = 1;
  st.Bind(index++, grade_id);
  if (own_column) st.Bind(index++, player_id);
  if (one_player) st.Bind(index++, player_id);
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    rows.push_back(Result{.name = st.Text(9),
                          .player_id = st.Int(2),
                          .img = st.Text(8),
                          .total = st.Text(0),
                          .rank = 0,
                          .column_1 = st.Text(3),
                          .column_2 = st.Text(4),
                          .column_3 = st.Text(5),
                          .column_4 = st.Text(6),
                          .column_5 = st.Text(7)});
  }
  if (rc != SQLITE_DONE) rows.clear();
  return rows;
}

// The round's live players in sort order (the first kAllRowsLimit) that have no row yet, as rows with
// total 0; a failed query gives none. The order comes from the player index alone; only players that are
// missing from the ranking are read in full.
std::vector<Result> UnscoredRows(std::string_view grade_id, const std::string& round_name,
                                 const std::unordered_set<std::int64_t>& ranked) {
  std::vector<Result> rows;
  auto conn = CurrentConnection();
  if (!conn) return rows;
  std::vector<std::int64_t> missing;
  {
    Statement st(**conn, "SELECT id FROM kt_ev_grade_player WHERE grade_id = ? AND delete_time IS NULL ORDER BY " +
                             std::string(GradePlayer::kOrder) + " LIMIT " + std::string(kAllRowsLimit));
    if (!st.Ok()) return rows;
    st.Bind(1, grade_id);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
      if (!ranked.contains(st.Int(0))) missing.push_back(st.Int(0));
    }
    if (rc != SQLITE_DONE) return rows;
  }
  Statement st(**conn, "SELECT img,column_1,column_2,column_3,column_4,column_5 FROM kt_ev_grade_player WHERE id = ?");
  if (!st.Ok()) return rows;
  for (auto id : missing) {
    st.Reset();
    st.Bind(1, id);
    if (st.Step() != SQLITE_ROW) continue;
    rows.push_back(Result{.name = round_name,
                          .player_id = id,
                          .img = st.Text(0),
                          .total = "0",
                          .rank = 0,
                          .column_1 = st.Text(1),
                          .column_2 = st.Text(2),
                          .column_3 = st.Text(3),
                          .column_4 = st.Text(4),
                          .column_5 = st.Text(5)});
  }
  return rows;
}

// Rankings as last read, each with the commit generation read before reading it: one is served while
// nothing has been committed since, so it is exactly what the query would answer now.
class RankCache {
 public:
  std::optional<std::vector<Result>> Find(const std::string& key, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.generation != generation) return std::nullopt;
    return it->second.rows;
  }

  void Keep(std::string key, std::uint64_t generation, const std::vector<Result>& rows) {
    std::lock_guard lock(mutex_);
    // Rounds asked for during a show are few; a burst of others starts the table afresh.
    if (entries_.size() >= kLimit && !entries_.contains(key)) entries_.clear();
    entries_.insert_or_assign(std::move(key), Entry{generation, rows});
  }

 private:
  static constexpr std::size_t kLimit = 256;
  struct Entry {
    std::uint64_t generation = 0;
    std::vector<Result> rows;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

RankCache& Rankings() {
  static RankCache cache;
  return cache;
}

// The conditions the ranking reads, each length-prefixed so that no two sets share a key.
std::string RankKey(const Conditions& conditions) {
  std::string key;
  for (auto name : {"acid", "grade_id", "player_id"}) {
    auto text = conditions.Text(name);
    key.append(std::to_string(text.size())).append(":").append(text);
  }
  return key;
}

}  // namespace

DbResult<std::vector<Result>> GradeLog::Rank(const Conditions& conditions) {
  auto conn = CurrentConnection();
  // Inside a transaction the connection sees its own writes before they are committed (or rolled back):
  // nothing read there is served from memory or kept.
  if (!conn || (*conn)->InTransaction()) return RankFromDatabase(conditions);
  // Read before the ranking is: a commit after this point makes what is read below unservable.
  const auto generation = CommitGeneration();
  if (generation == 0) return RankFromDatabase(conditions);
  auto key = RankKey(conditions);
  if (auto rows = Rankings().Find(key, generation)) return std::move(*rows);
  auto rows = RankFromDatabase(conditions);
  if (rows) Rankings().Keep(std::move(key), generation, *rows);
  return rows;
}

DbResult<std::vector<Result>> RankFromDatabase(const Conditions& conditions) {
  auto setting = GradeSetting::Detail(conditions.Text("acid"));
  if (!setting) {
    LogError(setting.error());
    return setting.error();
  }
  auto round = Grade::Detail(conditions.Text("grade_id"));
  if (!round) {
    LogError(round.error());
    return round.error();
  }
  const auto grade_id = std::to_string(round->id);
  auto rows = RankedRows(setting->score_rule, grade_id, conditions.Text("player_id"));

  // Every live player of the round that has no row yet follows, in sort order, with total 0.
  std::unordered_set<std::int64_t> ranked;
  for (const auto& row : rows) ranked.insert(row.player_id);
  for (auto& row : UnscoredRows(grade_id, round->name, ranked)) rows.push_back(std::move(row));

  std::int64_t rank = 0;
  for (auto& row : rows) {
    row.total = FormatNumber(row.total, setting->round_num);
    row.rank = ++rank;
  }
  return rows;
}

ListResult<DetailResult> GradeLog::GetList2(const Conditions& conditions, std::string_view page,
                                            std::string_view limit) {
  auto setting = GradeSetting::Detail(conditions.Text("acid"));
  if (!setting) {
    LogError(setting.error());
    return ListResult<DetailResult>::Failed(setting.error());
  }

  Where where;
  if (auto grade_id = conditions.Text("grade_id"); !grade_id.empty()) {
    where.And("l.grade_id = ?", {grade_id});
  } else {
    where.And("l.acid = ?", {conditions.Text("acid")});
  }
  where.And("l.delete_time IS NULL");
  if (auto player_id = conditions.Text("player_id"); !player_id.empty()) where.And("l.player_id = ?", {player_id});
  if (auto judges_id = conditions.Text("judges_id"); !judges_id.empty()) where.And("l.judges_id = ?", {judges_id});
  // The spreadsheet export asks with its limit and gets every record of the round.
  const auto keyword = conditions.Text("keyword");
  const bool keyword_applies = !keyword.empty() && limit != kExportLimit;
  if (keyword_applies) {
    Value pattern("%" + keyword + "%");
    where.And(
        "(p.column_1 LIKE ? OR p.column_2 LIKE ? OR p.column_3 LIKE ? OR p.column_4 LIKE ? OR p.column_5 LIKE ?)",
        {pattern, pattern, pattern, pattern, pattern});
  }

  ListResult<DetailResult> result;
  auto conn = CurrentConnection();
  if (!conn) return result;  // the setting lookup has already failed without a handle
  if (auto paging = ParsePaging(page, limit)) {
    Statement st(**conn, "SELECT l.id,l.score,l.judges_type,j.info as judges,l.create_time"
                         ",l.player_id,p.column_1,p.column_2,p.column_3,p.column_4,p.column_5,p.img,g.name" +
                             std::string(kListJoins) + " WHERE " + where.sql + " order by l.id desc  LIMIT ? OFFSET ?");
    if (st.Ok()) {
      int next = detail::BindAll(st, where.binds);
      st.Bind(next, paging->limit);
      st.Bind(next + 1, paging->offset);
      int rc;
      while ((rc = st.Step()) == SQLITE_ROW) {
        result.list.push_back(DetailResult{.id = st.Text(0),
                                           .judges = st.Text(3),
                                           .judges_type = st.Text(2) == "1" ? "观众" : "评委",
                                           .name = st.Text(12),
                                           .score = FormatNumber(st.Text(1), setting->round_num),
                                           .create_time = st.Text(4),
                                           .column_1 = st.Text(6),
                                           .column_2 = st.Text(7),
                                           .column_3 = st.Text(8),
                                           .column_4 = st.Text(9),
                                           .column_5 = st.Text(10)});
      }
      if (rc != SQLITE_DONE) result.list.clear();
    }
  }
  {
    // Every join is on a row id, so it never changes the count: only the player join is kept, for the
    // keyword test.
    Statement st(**conn, "SELECT count(*) as total FROM `kt_ev_grade_log` l " +
                             std::string(keyword_applies ? " left join kt_ev_grade_player p on p.id=l.player_id" : "") +
                             " WHERE " + where.sql);
    if (st.Ok()) {
      detail::BindAll(st, where.binds);
      if (st.Step() == SQLITE_ROW) result.count = st.Int(0);
    }
  }
  return result;
}

}  // namespace grade::store
