// The audience's phones (class "GradeAudience"): they read the player on stage and vote for that player.
// Not a judge: a phone joins only its activity's audience room, sees no judge data and reaches no
// organiser function. One vote per device and player (a signed device id bound to the address it was
// handed out to), at most kVotesPerMinute votes a minute and a few new devices an hour from one address
// outside the trusted ones.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "live/audience_board.hpp"
#include "live/show_state.hpp"
#include "live/score_writer.hpp"
#include "ws/context.hpp"

namespace grade::live {

// The code of a vote or device refused because its address asked too often (as HTTP's 429).
inline constexpr int kTooManyVotes = 429;
inline constexpr std::size_t kVotesPerMinute = 30;
inline constexpr std::size_t kDefaultDevicesPerHour = 3;

// At most limit events per key within the window (the last window's length up to now).
class RateWindow {
 public:
  RateWindow(std::size_t limit, std::chrono::steady_clock::duration window) : limit_(limit), window_(window) {}
  // Counts the event and says whether it is within the limit; one over the limit is not counted.
  bool Allow(const std::string& key);
  std::size_t Limit() const { return limit_; }

 private:
  const std::size_t limit_;
  const std::chrono::steady_clock::duration window_;
  std::mutex mutex_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> seen_;  // guarded by mutex_
  std::chrono::steady_clock::time_point swept_;                                    // guarded by mutex_
};

// What the audience may do from one untrusted address: votes a minute, new device ids an hour and
// activity.
struct AudienceLimits {
  std::size_t devices_per_hour = kDefaultDevicesPerHour;
};

struct AudienceRates {
  explicit AudienceRates(const AudienceLimits& limits)
      : votes(kVotesPerMinute, std::chrono::minutes(1)), devices(limits.devices_per_hour, std::chrono::hours(1)) {}
  RateWindow votes;    // per address
  RateWindow devices;  // per address and activity
};

struct GradeAudience {
  // The audience room of an activity: "vote_room-" + acid.
  static std::string Room(std::string_view acid);
  // Answers {device_id, token}: the device of the member "token" (or the device cookie) when its signature
  // holds and it was handed out to this address, else a new one; outside the trusted addresses at most
  // devices_per_hour new ones an hour per address and activity (the one the big screen has open).
  static void Device(ws::Context& ctx, ShowState& state, AudienceRates& rates);
  // Joins the audience room of the activity the big screen has open and answers the stage (below); data
  // null when no activity is open.
  static void Stage(ws::Context& ctx, ShowState& state);
  // The stage as the phones see it: {acid, grade_id, player_id, pause, vote, open, scale, player, my_score}.
  static boost::json::object BuildStage(ShowState& state, const std::string& acid, const std::string& device_id);
  // One vote (members acid, grade_id, player_id, score, token) for the player on stage; answered once it is
  // stored, and the big screen's figure follows.
  static void Vote(ws::Context& ctx, ShowState& state, AudienceRates& rates, ScoreWriter& writer,
                   std::shared_ptr<AudienceBoard> board);
};

}  // namespace grade::live
