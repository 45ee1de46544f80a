// The audience's phones (class "GradeAudience"): they read the player on stage and vote for that player.
// Not a judge: a phone joins only its activity's audience room, sees no judge data and reaches no
// organiser function. One vote per device and player (a signed device id), at most kVotesPerMinute votes
// per minute from one address outside the trusted ones.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "live/audience_board.hpp"
#include "live/cache.hpp"
#include "live/score_writer.hpp"
#include "ws/context.hpp"

namespace grade::live {

// The code of a vote refused because its address voted too often (as HTTP's 429).
inline constexpr int kTooManyVotes = 429;

// Votes per address and minute, counted over the last 60 seconds.
class VoteRate {
 public:
  static constexpr std::size_t kVotesPerMinute = 30;
  // Counts the vote and says whether it is within the limit.
  bool Allow(const std::string& address);

 private:
  std::mutex mutex_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> seen_;  // guarded by mutex_
  std::chrono::steady_clock::time_point swept_;                                    // guarded by mutex_
};

struct GradeAudience {
  // The audience room of an activity: "vote_room-" + acid.
  static std::string Room(std::string_view acid);
  // Answers {device_id, token}: the device of the member "token" (or the device cookie) when its signature
  // holds, else a new one.
  static void Device(ws::Context& ctx);
  // Joins the audience room of the activity the big screen has open and answers the stage (below); data
  // null when no activity is open.
  static void Stage(ws::Context& ctx, Cache& cache);
  // The stage as the phones see it: {acid, grade_id, player_id, pause, vote, open, scale, player, my_score}.
  static boost::json::object BuildStage(Cache& cache, const std::string& acid, const std::string& device_id);
  // One vote (members acid, grade_id, player_id, score, token) for the player on stage; answered once it is
  // stored, and the big screen's figure follows.
  static void Vote(ws::Context& ctx, Cache& cache, VoteRate& rate, ScoreWriter& writer,
                   std::shared_ptr<AudienceBoard> board);
};

}  // namespace grade::live
