// The show after the scoring: the awards of a round revealed place by place on the big screens, and the
// public results that phones and a video mixer's overlay follow. The public results carry only what the
// big screens have shown: a total the step-by-step reveal still hides, or a place the awards have not
// reached yet, is left out, and nothing of the judges or the organiser is in them.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "live/screen_options.hpp"
#include "live/show_state.hpp"
#include "live/throttle.hpp"
#include "ws/context.hpp"
#include "ws/room_contain.hpp"

namespace grade::live {

class Ceremony {
 public:
  static constexpr auto kMinInterval = std::chrono::milliseconds(250);
  // The most places an awards reveal may have.
  static constexpr std::int64_t kMostPlaces = 50;

  Ceremony(std::shared_ptr<const ShowState> state, std::shared_ptr<const ScreenOptions> screens, ws::RoomContain& hub,
           boost::asio::any_io_executor executor);
  ~Ceremony();
  Ceremony(const Ceremony&) = delete;
  Ceremony& operator=(const Ceremony&) = delete;

  // GradePc/awards: members acid (required) and action: "start" (grade_id, places 1..kMostPlaces) opens
  // the awards of a round at its title; "next" and "back" move one step (one place, tied players
  // together); "end" closes them; none only answers. The state goes to the activity's big screens, and,
  // with the next step still hidden from the hall, to the sender and the activity's awards watchers.
  void Awards(ws::Context& ctx);
  // GradeAudience/results: member acid (default: the activity the judges serve). Joins the activity's
  // results room and answers the public results; they are pushed there from now on.
  void Results(ws::Context& ctx);
  // Something the public results show may have changed for the activity.
  void Changed(std::string_view acid);

  // {acid, active, grade_id, grade_name, activity, places, step, steps, shown: [place, ...]}; with preview
  // also next (the place the next step reveals, or null). A place: {place, tied, players: [{player_id,
  // name, item, total}]}.
  boost::json::object BuildAwards(std::string_view acid, bool preview) const;
  // {acid, activity, grade_id, grade_name, rows: [...], hidden, stage: {player_id, name, item, total,
  // shown}, awards: BuildAwards without preview}.
  boost::json::object BuildResults(std::string_view acid) const;

  static std::string ResultsRoom(std::string_view acid);
  static std::string AwardsRoom(std::string_view acid);

 private:
  struct AwardsState {
    bool active = false;
    std::string grade_id;
    std::int64_t places = 3;
    std::int64_t step = 0;
  };
  AwardsState AwardsOf(std::string_view acid) const;
  void PushAwards(ws::Context& ctx, std::string_view acid);
  void PushResults(const std::string& acid) const;

  std::shared_ptr<const ShowState> state_;
  std::shared_ptr<const ScreenOptions> screens_;
  ws::RoomContain& hub_;
  mutable std::mutex mutex_;
  std::map<std::string, AwardsState, std::less<>> awards_;  // guarded by mutex_
  std::unique_ptr<Throttle> pushes_;                         // last: its pushes stop before the rest goes
};

}  // namespace grade::live
