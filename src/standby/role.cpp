/*
 * Holds the process's one Role object, which decides whether the database takes writes and under
 * which term. Load brings back the kept term; BecomeStandby, Promote and MetTerm then move the
 * role and switch the store's write refusal under the same lock, so the two change together.
 * FollowedTerm and Promote raise the term and keep it in the file. Status gathers the role, the
 * progress of following and the followers seen into one JSON object.
 */
#include "standby/role.hpp"

#include <boost/json/array.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>

#include "host/files.hpp"
#include "host/log.hpp"
#include "host/settings.hpp"
#include "standby/feed.hpp"
#include "store/commit_observer.hpp"

namespace grade::standby {

namespace {

constexpr const char* kTermFile = "standby_term";
// A follower not heard from for this long is no longer listed.
constexpr std::int64_t kFollowerForgetMs = 60'000;

}  // namespace

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Role& Role::Get() {
  static Role role;
  return role;
}

// A missing file gives an empty text, which from_chars rejects, so the term stays as it was; a
// number below 1 is passed over too.
void Role::Load() {
  std::ifstream in(DataDir() / kTermFile);
  std::string text;
  std::getline(in, text);
  std::int64_t term = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), term);
  std::lock_guard lock(mutex_);
  if (ec == std::errc() && term >= 1) term_ = term;
}

// The caller holds mutex_, since term_ is read here.
void Role::KeepTerm() {
  const auto file = DataDir() / kTermFile;
  std::ofstream out(file, std::ios::trunc);
  out << term_ << "\n";
  if (!out) NewLog().Error("保存任期失败", file.string());
}

RoleKind Role::Kind() const {
  std::lock_guard lock(mutex_);
  return kind_;
}

std::int64_t Role::Term() const {
  std::lock_guard lock(mutex_);
  return term_;
}

// Locks through Kind, so it must not be called with mutex_ held: the mutex is not recursive.
std::string Role::KindName() const {
  switch (Kind()) {
    case RoleKind::kStandby: return "standby";
    case RoleKind::kTakenOver: return "taken_over";
    default: return "primary";
  }
}

void Role::BecomeStandby(std::string primary) {
  std::lock_guard lock(mutex_);
  kind_ = RoleKind::kStandby;
  following_.primary = std::move(primary);
  store::RefuseWrites(true);
}

void Role::FollowedTerm(std::int64_t term) {
  std::lock_guard lock(mutex_);
  // Answers that repeat the current term cause no file write.
  if (kind_ == RoleKind::kStandby && term > term_) {
    term_ = term;
    KeepTerm();
  }
}

bool Role::Promote() {
  std::lock_guard lock(mutex_);
  if (kind_ != RoleKind::kStandby) return false;
  // The new term goes above both known ones: with term 3 held and 5 met it is 6. It is kept before
  // writes are let in.
  term_ = std::max(term_, met_term_) + 1;
  KeepTerm();
  kind_ = RoleKind::kPrimary;
  store::RefuseWrites(false);
  return true;
}

bool Role::MetTerm(std::int64_t term) {
  std::lock_guard lock(mutex_);
  if (term <= term_) return false;
  met_term_ = std::max(met_term_, term);
  // Only a primary changes its role here; a standby just remembers the term for its own promotion.
  // term_ itself stays, so meeting the same higher term again gives true again.
  if (kind_ == RoleKind::kPrimary) {
    kind_ = RoleKind::kTakenOver;
    store::RefuseWrites(true);
    NewLog().Error("已由备用机接管: 遇到更高的任期，本机不再接受写入", std::to_string(term));
  }
  return true;
}

void Role::SetFollowing(const Following& following) {
  std::lock_guard lock(mutex_);
  following_ = following;
}

Following Role::CurrentFollowing() const {
  std::lock_guard lock(mutex_);
  return following_;
}

void Role::SawFollower(FollowerSeen seen) {
  std::lock_guard lock(mutex_);
  const auto now = seen.seen_ms;
  // The follower's own older entry goes together with the forgotten ones, so each pair of address
  // and name is listed once.
  std::erase_if(followers_, [&](const FollowerSeen& f) {
    return (f.address == seen.address && f.name == seen.name) || now - f.seen_ms > kFollowerForgetMs;
  });
  followers_.push_back(std::move(seen));
}

std::vector<FollowerSeen> Role::Followers() const {
  std::lock_guard lock(mutex_);
  return followers_;
}

void Role::RecordLag(std::int64_t lag_ms) {
  constexpr std::size_t kKept = 200000;
  std::lock_guard lock(mutex_);
  // Once full, the earliest samples stay and later ones are dropped, which bounds the memory and
  // the sorting in Status.
  if (lags_.size() < kKept) lags_.push_back(lag_ms);
}

boost::json::object Role::Status() const {
  std::lock_guard lock(mutex_);
  boost::json::object status;
  status["role"] = kind_ == RoleKind::kStandby ? "standby" : kind_ == RoleKind::kTakenOver ? "taken_over" : "primary";
  status["term"] = term_;
  const auto now = NowMs();
  if (kind_ == RoleKind::kStandby) {
    status["applied"] = following_.applied;
    status["lag_ms"] = following_.lag_ms;
    // The numbers are unsigned, so an applied number above the known head must give 0 instead of
    // wrapping round.
    status["lag_changes"] = following_.primary_head > following_.applied ? following_.primary_head - following_.applied : 0;
    status["primary"] = following_.primary;
    status["state"] = following_.state;
    status["last_change_ms"] = following_.last_change_ms;
    if (!lags_.empty()) {
      auto sorted = lags_;
      std::sort(sorted.begin(), sorted.end());
      // With the lags 10, 20, 30 and 40, p50 reads index 2, which is 30, and p99 index 3, which is
      // 40.
      auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))]; };
      status["lag_stats"] = {{"count", sorted.size()}, {"p50", at(0.5)}, {"p99", at(0.99)}, {"max", sorted.back()}};
    }
  } else {
    const auto head = Feed::Get().Head();
    status["applied"] = head;
    status["lag_ms"] = 0;
    status["primary"] = following_.primary;  // the one followed before a promotion, if any
  }
  boost::json::array followers;
  const auto head = Feed::Get().Head();
  for (const auto& f : followers_) {
    // SawFollower drops old entries only when some follower calls, so they are filtered again
    // here.
    if (now - f.seen_ms > kFollowerForgetMs) continue;
    followers.push_back({{"address", f.address},
                         {"name", f.name},
                         {"port", f.port},
                         {"applied", f.after},
                         {"lag_changes", head > f.after ? head - f.after : 0},
                         {"seen_ms", f.seen_ms}});
  }
  status["followers"] = std::move(followers);
  if (met_term_ > term_) status["met_term"] = met_term_;
  return status;
}

}  // namespace grade::standby
