// The two hand-written queries over score records: the ranking of a round and the joined listing.
#include <unordered_set>

#include "store/grade.hpp"
#include "store/grade_log.hpp"
#include "store/grade_player.hpp"
#include "store/grade_setting.hpp"
#include "store/number_format.hpp"
#include "store/store_log.hpp"

namespace grade::store {

namespace {

// Score records join players and rounds without a deletion test: a deleted player's scores still rank.
constexpr std::string_view kRankJoins =
    " FROM `kt_ev_grade_log` l "
    " left join kt_ev_grade_player p on p.id=l.player_id"
    " left join kt_ev_grade g on g.id=l.grade_id";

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

// Reads the scored players; a failed query gives no rows.
std::vector<Result> RankedRows(std::string_view score_rule, std::string_view grade_id, std::string_view player_id) {
  std::vector<Result> rows;
  auto conn = CurrentConnection();
  if (!conn) return rows;
  std::string sql = "SELECT " + std::string(TotalExpression(score_rule)) +
                    ",count(*) num,l.player_id,p.column_1,p.column_2,p.column_3,p.column_4,p.column_5,p.img,g.name" +
                    std::string(kRankJoins) + " WHERE l.grade_id = ? AND l.delete_time IS NULL";
  if (!player_id.empty()) sql += " AND p.id = ?";
  sql += " group by l.player_id order by total desc";
  Statement st(**conn, sql);
  if (!st.Ok()) return rows;
  st.Bind(1, grade_id);
  if (!player_id.empty()) st.Bind(2, player_id);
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

}  // namespace

DbResult<std::vector<Result>> GradeLog::Rank(const Conditions& conditions) {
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
  auto where = Table<GradePlayer>::Match({{"grade_id", grade_id}});
  auto players = where ? Table<GradePlayer>::Select(*where, GradePlayer::kOrder, Paging{.limit = 11111})
                       : DbResult<std::vector<GradePlayer>>(where.error());
  if (players) {
    std::unordered_set<std::int64_t> ranked;
    for (const auto& row : rows) ranked.insert(row.player_id);
    for (const auto& player : *players) {
      if (ranked.contains(player.id)) continue;
      rows.push_back(Result{.name = round->name,
                            .player_id = player.id,
                            .img = player.img,
                            .total = "0",
                            .rank = 0,
                            .column_1 = player.column_1,
                            .column_2 = player.column_2,
                            .column_3 = player.column_3,
                            .column_4 = player.column_4,
                            .column_5 = player.column_5});
    }
  }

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
  // The spreadsheet export asks with limit "10000" and gets every record of the round.
  if (auto keyword = conditions.Text("keyword"); !keyword.empty() && limit != "10000") {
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
    Statement st(**conn, "SELECT count(*) as total" + std::string(kListJoins) + " WHERE " + where.sql);
    if (st.Ok()) {
      detail::BindAll(st, where.binds);
      if (st.Step() == SQLITE_ROW) result.count = st.Int(0);
    }
  }
  return result;
}

}  // namespace grade::store
