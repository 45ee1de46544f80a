/*
 * Stores the audience's votes, one row for each player and device, and derives averages, counts
 * and signs of bulk voting from them. StoreVotes writes a whole batch in one transaction; the
 * reading methods each run one query on the current connection and return its error if it fails.
 * Sources supplies the addresses and times that FindBurst, which doesn't touch the database,
 * searches for many votes from one or two addresses within a minute.
 */
#include "store/audience.hpp"

#include <cmath>

#include "host/numbers.hpp"
#include "store/store_log.hpp"

namespace grade::store {

namespace {

DbResult<Connection*> Conn() { return CurrentConnection(); }

}  // namespace

VoteScale ScaleOf(const GradeSetting& setting) {
  auto lo = ParseNumber(setting.min_score);
  auto hi = ParseNumber(setting.max_score);
  // Accepts whole numbers with at most ten steps: 1 to 10 passes, while 0 to 10, 0.5 to 5 or an
  // unreadable bound falls back to the default scale.
  if (lo && hi && *lo == std::floor(*lo) && *hi == std::floor(*hi) && *hi > *lo && *hi - *lo <= 9)
    return {static_cast<std::int64_t>(*lo), static_cast<std::int64_t>(*hi)};
  return {};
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
    // The two switches read differently: voting is on only for "1", the QR code is on for
    // everything but "0". An activity without a settings row gets the defaults of AudienceSetting.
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
  // A NULL makes coalesce keep the stored value, so either switch can be set without touching the
  // other. When no row matches, the call still succeeds.
  if (vote) st.Bind(1, *vote ? "1" : "0"); else st.BindNull(1);
  if (qr) st.Bind(2, *qr ? "1" : "0"); else st.BindNull(2);
  st.Bind(3, acid);
  if (st.Step() != SQLITE_DONE) return st.Error();
  return {};
}

// Gives one result for each vote, in the order of the input. A single failing vote leaves the
// others standing, but if the transaction is lost or can't be committed, all of them are reported
// as failed.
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
  // A device that votes 7 and then 9 for a player keeps one row with score 9 and votes 2;
  // create_time still tells when it first voted.
  Statement st(**conn,
               "INSERT INTO kt_ev_grade_vote (acid, grade_id, player_id, device_id, address, score, votes,"
               " create_time, update_time) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?)"
               " ON CONFLICT (player_id, device_id) DO UPDATE SET score = excluded.score,"
               " address = excluded.address, votes = votes + 1, update_time = excluded.update_time");
  if (!st.Ok()) return fail_all(st.PrepareError());
  const auto now = Now();
  for (const auto& vote : votes) {
    // SQLite can roll back the whole transaction by itself on some errors, such as a full disk.
    // Going on would then commit each later vote on its own, although the earlier ones are gone.
    if (!(*conn)->InTransaction()) return fail_all({SQLITE_ABORT, "the vote batch was rolled back"});
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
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
  // The same check for the last vote, which no further round of the loop follows.
  if (!(*conn)->InTransaction()) return fail_all({SQLITE_ABORT, "the vote batch was rolled back"});
  if (auto committed = tx.Commit(); !committed) return fail_all(committed.error());
  return results;
}

// Since a device has one row for each player, its latest score weighs once in the average however
// often it voted. Players without votes are absent from the map.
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
  // An aggregate without GROUP BY yields one row even when nothing matches, here 0 and 0, so
  // getting no row is an error.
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
  // No vote from this device is an empty optional, distinct from a failed query.
  return std::optional<std::int64_t>();
}

DbResult<std::vector<VoteCount>> Audience::Counts(std::string_view grade_id) {
  auto conn = Conn();
  if (!conn) return conn.error();
  // If one device voted three times and another once, both from the same address, the counts are 4
  // votes, 2 devices and 1 address.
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
  // update_time is the moment of a device's latest vote, so earlier votes of that device don't
  // show up in the times.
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
  // The keys point into the strings of sources, which must not be changed after the sort; results
  // are therefore copied into strings of their own.
  std::map<std::string_view, std::int64_t> in_window;
  // Each window starts at a vote and holds the votes of the next 60 seconds.
  std::size_t end = 0;
  // Because the votes are sorted, end only moves forward. A vote at 100 opens a window that takes
  // in 159 but not 160.
  for (std::size_t begin = 0; begin < sources.size(); ++begin) {
    while (end < sources.size() && sources[end].time < sources[begin].time + kMinute) ++in_window[sources[end++].address];
    // Finds the two largest counts in one pass: for 5, 8 and 6 the pair goes from 5 alone to 8 and
    // 5, then to 8 and 6.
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
    // Two addresses must also hold at least half of all votes: 12 of 24 is enough, 12 of 25 is
    // not. A single address reaching its own limit below counts whatever its share.
    if (first.second + second.second >= kBurstFromTwo && 2 * (first.second + second.second) >= total) {
      burst.votes = first.second + second.second;
      burst.addresses = {std::string(first.first)};
      // With only one address in the window the second stays empty and is not named.
      if (second.second > 0) burst.addresses.emplace_back(second.first);
    } else if (first.second >= kBurstFromOne) {
      burst.votes = first.second;
      burst.addresses = {std::string(first.first)};
    }
    // On equal counts the earliest window stays.
    if (burst.votes > 0 && (!best || burst.votes > best->votes)) best = std::move(burst);
    // The vote at begin is in its own window, so the entry is found. Entries that reach 0 are
    // erased, which leaves only addresses with votes in the window.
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
  // EXISTS yields one row holding 0 or 1, so anything but a row is an error.
  if (st.Step() != SQLITE_ROW) return st.Error();
  return st.Int(0) != 0;
}

}  // namespace grade::store
