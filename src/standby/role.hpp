// What this server is in a pair of PCs: the primary (takes writes), a standby following one, or a former
// primary that met a higher term and now refuses writes. The term grows by one at each takeover and is
// kept in the data directory, so that it survives a restart.
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace grade::standby {

enum class RoleKind { kPrimary, kStandby, kTakenOver };

// What a standby reports of its following.
struct Following {
  std::string primary;           // http://HOST:PORT
  std::uint64_t applied = 0;     // last number applied
  std::uint64_t primary_head = 0;
  std::int64_t lag_ms = 0;
  std::int64_t last_change_ms = 0;  // when the last change applied was committed (this machine's clock)
  std::string state;             // "copying", "following", "unreachable"
};

// A follower as the primary sees it, by its requests.
struct FollowerSeen {
  std::string address, name;
  std::uint64_t after = 0;
  std::string port;  // where the follower serves its pages
  std::int64_t seen_ms = 0;
};

class Role {
 public:
  static Role& Get();

  void Load();  // the kept term, at start
  RoleKind Kind() const;
  std::int64_t Term() const;
  std::string KindName() const;

  void BecomeStandby(std::string primary);
  // The followed primary's term, learned with each answer.
  void FollowedTerm(std::int64_t term);
  // A standby becomes a primary with the followed term + 1; false when not a standby.
  bool Promote();
  // A higher term was met: writes are refused from now on. False when the term is not higher.
  bool MetTerm(std::int64_t term);

  void SetFollowing(const Following& following);
  Following CurrentFollowing() const;
  void SawFollower(FollowerSeen seen);
  std::vector<FollowerSeen> Followers() const;

  // The lag of each change applied (ms from its commit on the primary to its apply here), for the figures.
  void RecordLag(std::int64_t lag_ms);

  boost::json::object Status() const;

 private:
  void KeepTerm();

  mutable std::mutex mutex_;
  RoleKind kind_ = RoleKind::kPrimary;
  std::int64_t term_ = 1;
  std::int64_t met_term_ = 0;
  Following following_;
  std::vector<FollowerSeen> followers_;
  std::vector<std::int64_t> lags_;
};

std::int64_t NowMs();
inline void RecordLag(std::int64_t lag_ms) { Role::Get().RecordLag(lag_ms); }

}  // namespace grade::standby
