// Who of an activity's judges is there and who has scored the player on stage: per judge, the terminals in
// its judge room, whether it has signed in since the server started, whether it scored the current player
// and the time of its last command. Once a page has asked for an activity's status, it is pushed as
// GradePc/judgeStatus to the activity's big-screen room and to its status watchers when a judge joins,
// leaves or scores, or the stage changes, at most four times a second per activity. Activities nobody
// asked about get no push, so big screens that do not know the push never see it.
#pragma once

#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "live/show_state.hpp"
#include "live/throttle.hpp"
#include "show/rooms.hpp"
#include "ws/room_contain.hpp"

namespace grade::live {

class JudgeStatus : public std::enable_shared_from_this<JudgeStatus> {
 public:
  static constexpr auto kMinInterval = std::chrono::milliseconds(250);

  // Watches the hub's judge rooms; state is the show's live state (the activity the judges serve). The
  // pushes run on the executor.
  static std::shared_ptr<JudgeStatus> Start(std::shared_ptr<ShowState> state, ws::RoomContain& hub,
                                            boost::asio::any_io_executor executor);
  ~JudgeStatus();
  JudgeStatus(const JudgeStatus&) = delete;
  JudgeStatus& operator=(const JudgeStatus&) = delete;

  // A command of the judge (signing in, scoring): the judge counts as signed in, and this is its last
  // command time.
  void Seen(std::string_view acid, std::string_view judges_id);
  // From now on the activity's status is pushed.
  void Follow(std::string_view acid);
  // Something the status shows has changed for the activity: a push follows within kMinInterval when the
  // activity is followed.
  void Changed(std::string_view acid);
  // The status of the activity now: {acid, live, grade_id, player_id, pause, judges: [...], scored, total,
  // result} (result: the player on stage's row of the round's result, or null).
  boost::json::object Build(std::string_view acid) const;

 private:
  JudgeStatus(std::shared_ptr<ShowState> state, ws::RoomContain& hub);
  void Push(const std::string& acid) const;

  std::shared_ptr<ShowState> state_;
  ws::RoomContain& hub_;
  std::shared_ptr<const ws::RoomContain::Watcher> watch_;

  mutable std::mutex mutex_;
  // acid + "-" + judge id -> Unix seconds of the judge's last command.
  std::map<std::string, std::int64_t, std::less<>> seen_;  // guarded by mutex_
  std::unique_ptr<Throttle> pushes_;                       // last: its pushes stop before the rest goes
};

}  // namespace grade::live
