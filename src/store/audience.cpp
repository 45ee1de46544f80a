#include "store/audience.hpp"

#include <boost/json/value_from.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "host/numbers.hpp"
#include "store/grade_log.hpp"
#include "store/number_format.hpp"
#include "store/store_log.hpp"

namespace grade::store {

namespace {

// The score range the audience's average is scaled to; the vote scale itself when the range is unusable.
std::pair<double, double> RangeOf(const GradeSetting& setting, const VoteScale& scale) {
  auto lo = ParseNumber(setting.min_score);
  auto hi = ParseNumber(setting.max_score);
  if (!lo || !hi || *hi <= *lo) return {static_cast<double>(scale.min), static_cast<double>(scale.max)};
  return {*lo, *hi};
}

double RateOf(std::string_view rate) { return ParseNumber(rate).value_or(0) / 100; }

// Full precision, so that only the final formatting rounds.
std::string NumberText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : "0";
}

DbResult<Connection*> Conn() { return CurrentConnection(); }

}  // namespace

VoteScale ScaleOf(const GradeSetting& setting) {
  auto lo = ParseNumber(setting.min_score);
  auto hi = ParseNumber(setting.max_score);
  if (lo && hi && *lo == std::floor(*lo) && *hi == std::floor(*hi) && *hi > *lo && *hi - *lo <= 9)
    return {static_cast<std::int64_t>(*lo), static_cast<std::int64_t>(*hi)};
  return {};
}

std::vector<WeightedRow> WeightRanking(std::vector<Result> rows, const GradeSetting& setting,
                                       const std::map<std::int64_t, AudiencePart>& parts, bool reorder) {
  const auto scale = ScaleOf(setting);
  const auto [lo, hi] = RangeOf(setting, scale);
  const double judges_rate = RateOf(setting.judges_rate);
  const double viewer_rate = RateOf(setting.viewer_rate);
  struct Scored {
    WeightedRow weighted;
    double total;
  };
  std::vector<Scored> scored;
  scored.reserve(rows.size());
  for (auto& row : rows) {
    const double judges = ParseNumber(row.total).value_or(0);
    double audience = 0;
    std::int64_t count = 0;
    if (auto part = parts.find(row.player_id); part != parts.end() && part->second.count > 0) {
      count = part->second.count;
      audience = lo + (part->second.average - scale.min) * (hi - lo) / static_cast<double>(scale.max - scale.min);
    }
    const double total = judges * judges_rate + audience * viewer_rate;
    WeightedRow weighted{.row = std::move(row),
                         .judges_total = {},
                         .audience_total = FormatNumber(NumberText(audience), setting.round_num),
                         .audience_count = count};
    weighted.judges_total = weighted.row.total;
    weighted.row.total = FormatNumber(NumberText(total), setting.round_num);
    scored.push_back({std::move(weighted), total});
  }
  if (reorder)
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.total > b.total; });
  std::vector<WeightedRow> out;
  out.reserve(scored.size());
  std::int64_t rank = 0;
  for (auto& s : scored) {
    s.weighted.row.rank = ++rank;
    out.push_back(std::move(s.weighted));
  }
  return out;
}

boost::json::value RankingJson(const Ranking& ranking) {
  if (!ranking.weighted) return boost::json::value_from(ranking.rows);
  boost::json::array list;
  for (const auto& weighted : *ranking.weighted) {
    auto row = boost::json::value_from(weighted.row);
    auto& object = row.as_object();
    object["judges_total"] = weighted.judges_total;
    object["audience_total"] = weighted.audience_total;
    object["audience_count"] = weighted.audience_count;
    list.push_back(std::move(row));
  }
  return list;
}

DbResult<AudienceSetting> Audience::Setting(std::string_view acid) {
  auto conn = Conn();
  if (!conn) return conn.error();
  Statement st(**conn,
               "SELECT audience_vote, audience_qr FROM kt_ev_grade_setting WHERE acid = ? AND delete_time IS NULL"
               " ORDER BY id DESC LIMIT 1");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, acid);
  AudienceSetting setting;
  int rc = st.Step();
  if (rc == SQLITE_ROW) {
    setting.vote = st.Text(0) == "1";
    setting.qr = st.Text(1) != "0";
  } else if (rc != SQLITE_DONE) {
    return st.Error();
  }
  return setting;
}

DbResult<void> Audience::SetSetting(std::string_view acid, std::optional<bool> vote, std::optional<bool> qr) {
  auto conn = Conn();
  if (!conn) return conn.error();
  Statement st(**conn,
               "UPDATE kt_ev_grade_setting SET audience_vote = coalesce(?, audience_vote),"
               " audience_qr = coalesce(?, audience_qr) WHERE acid = ? AND delete_time IS NULL");
  if (!st.Ok()) return st.PrepareError();
  if (vote) st.Bind(1, *vote ? "1" : "0"); else st.BindNull(1);
  if (qr) st.Bind(2, *qr ? "1" : "0"); else st.BindNull(2);
  st.Bind(3, acid);
  if (st.Step() != SQLITE_DONE) return st.Error();
  return {};
}

std::vector<DbResult<void>> Audience::StoreVotes(std::span<const Vote> votes) {
  std::vector<DbResult<void>> results;
  auto fail_all = [&](const DbError& error) {
    results.assign(votes.size(), error);
    return results;
  };
  auto conn = Conn();
  if (!conn) return fail_all(conn.error());
  Transaction tx(**conn);
  if (!tx.Ok()) return fail_all(tx.BeginError());
  Statement st(**conn,
               "INSERT INTO kt_ev_grade_vote (acid, grade_id, player_id, device_id, address, score, votes,"
               " create_time, update_time) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?)"
               " ON CONFLICT (player_id, device_id) DO UPDATE SET score = excluded.score,"
               " address = excluded.address, votes = votes + 1, update_time = excluded.update_time");
  if (!st.Ok()) return fail_all(st.PrepareError());
  const auto now = Now();
  for (const auto& vote : votes) {
    if (!(*conn)->InTransaction()) return fail_all({SQLITE_ABORT, "the vote batch was rolled back"});
    st.Reset();
    st.Bind(1, vote.acid);
    st.Bind(2, vote.grade_id);
    st.Bind(3, vote.player_id);
    st.Bind(4, vote.device_id);
    st.Bind(5, vote.address);
    st.Bind(6, vote.score);
    st.Bind(7, now);
    st.Bind(8, now);
    if (st.Step() == SQLITE_DONE) {
      results.emplace_back();
    } else {
      results.emplace_back(st.Error());
    }
  }
  if (!(*conn)->InTransaction()) return fail_all({SQLITE_ABORT, "the vote batch was rolled back"});
  if (auto committed = tx.Commit(); !committed) return fail_all(committed.error());
  return results;
}

DbResult<std::map<std::int64_t, AudiencePart>> Audience::Parts(std::string_view grade_id) {
  auto conn = Conn();
  if (!conn) return conn.error();
  Statement st(**conn, "SELECT player_id, avg(score), count(*) FROM kt_ev_grade_vote WHERE grade_id = ?"
                       " GROUP BY player_id");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, grade_id);
  std::map<std::int64_t, AudiencePart> parts;
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    auto id = ParseInteger(st.Text(0));
    if (id) parts[*id] = {st.Real(1), st.Int(2)};
  }
  if (rc != SQLITE_DONE) return st.Error();
  return parts;
}

DbResult<AudiencePart> Audience::PartOf(std::string_view player_id) {
  auto conn = Conn();
  if (!conn) return conn.error();
  Statement st(**conn, "SELECT coalesce(avg(score), 0), count(*) FROM kt_ev_grade_vote WHERE player_id = ?");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, player_id);
  if (st.Step() != SQLITE_ROW) return st.Error();
  return AudiencePart{st.Real(0), st.Int(1)};
}

DbResult<std::optional<std::int64_t>> Audience::DeviceVote(std::string_view player_id, std::string_view device_id) {
  auto conn = Conn();
  if (!conn) return conn.error();
  Statement st(**conn, "SELECT score FROM kt_ev_grade_vote WHERE player_id = ? AND device_id = ?");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, player_id);
  st.Bind(2, device_id);
  int rc = st.Step();
  if (rc == SQLITE_ROW) return std::optional<std::int64_t>(st.Int(0));
  if (rc != SQLITE_DONE) return st.Error();
  return std::optional<std::int64_t>();
}

DbResult<std::vector<VoteCount>> Audience::Counts(std::string_view grade_id) {
  auto conn = Conn();
  if (!conn) return conn.error();
  Statement st(**conn, "SELECT player_id, sum(votes), count(*), count(DISTINCT address), avg(score)"
                       " FROM kt_ev_grade_vote WHERE grade_id = ? GROUP BY player_id");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, grade_id);
  std::vector<VoteCount> counts;
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    counts.push_back({ParseInteger(st.Text(0)).value_or(0), st.Int(1), st.Int(2), st.Int(3), st.Real(4)});
  }
  if (rc != SQLITE_DONE) return st.Error();
  return counts;
}

DbResult<std::map<std::int64_t, std::vector<VoteSource>>> Audience::Sources(std::string_view grade_id) {
  auto conn = Conn();
  if (!conn) return conn.error();
  Statement st(**conn, "SELECT player_id, address, update_time FROM kt_ev_grade_vote WHERE grade_id = ?");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, grade_id);
  std::map<std::int64_t, std::vector<VoteSource>> sources;
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    if (auto id = ParseInteger(st.Text(0))) sources[*id].push_back({st.Text(1), st.Int(2)});
  }
  if (rc != SQLITE_DONE) return st.Error();
  return sources;
}

std::optional<VoteBurst> FindBurst(std::vector<VoteSource> sources) {
  constexpr std::int64_t kMinute = 60;
  const auto total = static_cast<std::int64_t>(sources.size());
  std::sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  std::optional<VoteBurst> best;
  std::map<std::string_view, std::int64_t> in_window;
  // Each window starts at a vote and holds the votes of the next 60 seconds.
  std::size_t end = 0;
  for (std::size_t begin = 0; begin < sources.size(); ++begin) {
    while (end < sources.size() && sources[end].time < sources[begin].time + kMinute) ++in_window[sources[end++].address];
    std::pair<std::string_view, std::int64_t> first{"", 0}, second{"", 0};
    for (const auto& [address, count] : in_window) {
      if (count > first.second) {
        second = first;
        first = {address, count};
      } else if (count > second.second) {
        second = {address, count};
      }
    }
    VoteBurst burst{.votes = 0, .total = total, .addresses = {}};
    if (first.second + second.second >= kBurstFromTwo && 2 * (first.second + second.second) >= total) {
      burst.votes = first.second + second.second;
      burst.addresses = {std::string(first.first)};
      if (second.second > 0) burst.addresses.emplace_back(second.first);
    } else if (first.second >= kBurstFromOne) {
      burst.votes = first.second;
      burst.addresses = {std::string(first.first)};
    }
    if (burst.votes > 0 && (!best || burst.votes > best->votes)) best = std::move(burst);
    auto leaving = in_window.find(sources[begin].address);
    if (--leaving->second == 0) in_window.erase(leaving);
  }
  return best;
}

DbResult<bool> Audience::HasVotes(std::string_view acid) {
  auto conn = Conn();
  if (!conn) return conn.error();
  Statement st(**conn, "SELECT EXISTS (SELECT 1 FROM kt_ev_grade_vote WHERE acid = ?)");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, acid);
  if (st.Step() != SQLITE_ROW) return st.Error();
  return st.Int(0) != 0;
}

Ranking WithAudience(std::vector<Result> rows, std::string_view acid, std::string_view grade_id, bool reorder) {
  Ranking ranking{std::move(rows), std::nullopt};
  auto audience = Audience::Setting(acid);
  if (!audience) {
    LogError(audience.error());
    return ranking;  // the judges' ranking stands
  }
  if (!audience->vote) return ranking;
  auto setting = GradeSetting::Detail(acid);
  auto parts = Audience::Parts(grade_id);
  if (!setting || !parts) {
    LogError(!setting ? setting.error() : parts.error());
    return ranking;
  }
  ranking.weighted = WeightRanking(std::move(ranking.rows), *setting, *parts, reorder);
  ranking.rows.clear();
  for (const auto& weighted : *ranking.weighted) ranking.rows.push_back(weighted.row);
  return ranking;
}

DbResult<Ranking> Audience::Rank(const Conditions& conditions) {
  auto rows = GradeLog::Rank(conditions);
  if (!rows) return rows.error();
  // One player's total keeps that player's row first, as the judges' ranking puts it.
  const bool one_player = !conditions.Text("player_id").empty();
  return WithAudience(std::move(*rows), conditions.Text("acid"), conditions.Text("grade_id"), !one_player);
}

}  // namespace grade::store
