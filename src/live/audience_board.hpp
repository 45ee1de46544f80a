// The audience's figure for the player on stage (average and count of the votes, and the average scaled to
// the score range), pushed as GradePc/audience to the activity's big-screen room when votes land or the
// stage changes, at most four times a second per activity, however many phones vote at once. Only
// activities a big screen has asked about (GradePc/audience) get the push, so screens that do not know it
// never see it.
#pragma once

#include <boost/json/object.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "live/show_state.hpp"
#include "live/throttle.hpp"
#include "ws/room_contain.hpp"

namespace grade::live {

class AudienceBoard {
 public:
  static constexpr auto kMinInterval = std::chrono::milliseconds(250);

  // The pushes run on the executor.
  AudienceBoard(std::shared_ptr<ShowState> state, ws::RoomContain& hub, boost::asio::any_io_executor executor);
  AudienceBoard(const AudienceBoard&) = delete;
  AudienceBoard& operator=(const AudienceBoard&) = delete;

  // From now on the activity's figure is pushed.
  void Follow(std::string_view acid);
  // A push follows within kMinInterval when the activity is followed; every change before it is in it.
  void Changed(std::string_view acid);
  // {acid, grade_id, player_id, vote, count, average, audience_total} for the player on stage.
  boost::json::object Build(std::string_view acid) const;

 private:
  std::shared_ptr<ShowState> state_;
  ws::RoomContain& hub_;
  Throttle pushes_;  // last: its pushes stop before the rest goes
};

}  // namespace grade::live
