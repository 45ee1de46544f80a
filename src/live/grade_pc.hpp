// Big-screen commands (class "GradePc"): open an activity, choose the round and the player on stage, open
// and close scoring, show a player's total and a round's ranking. Results are pushed to the activity's
// big-screen room (and the show state to every judge of the activity); errors go to the sender only.
#pragma once

#include <boost/json/object.hpp>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "live/show_state.hpp"
#include "store/grade_judges.hpp"
#include "ws/context.hpp"

namespace grade::live {

class GradePc {
 public:
  static void Ini(ws::Context& ctx, ShowState& state);
  static void SwitchGrade(ws::Context& ctx, ShowState& state);
  static void SwitchPlayer(ws::Context& ctx, ShowState& state);
  static void Start(ws::Context& ctx, ShowState& state);
  static void Pause(ws::Context& ctx, ShowState& state);
  static void Total(ws::Context& ctx, ShowState& state);
  static void Rank(ws::Context& ctx);

  // The show payload and the activity's judges it names.
  struct Show {
    boost::json::object data;
    std::vector<store::GradeJudges> judges;
  };
  // Makes grade_id and player_id the activity's current round and player (the empty text: the first
  // one) and builds the payload; no payload when the settings cannot be read (the current round and
  // player are stored all the same). Ids keep their kind, which the payload shows.
  static std::optional<Show> buildRes(ShowState& state, std::string_view acid, const StageId& grade_id,
                                      const StageId& player_id);
  // Hands msg to the hub for each judge's room, in list order.
  static void broadcastAllRoom(ws::Context& ctx, const ws::Message& msg, std::span<const store::GradeJudges> judges);

 private:
  // Pushes a show payload to the big-screen room, then to the judges' rooms.
  static void PushShow(ws::Context& ctx, std::string_view acid, const std::optional<Show>& show);
  // Pushes data to the big-screen room, then to every judge room of the activity.
  static void PushAll(ws::Context& ctx, std::string_view acid, boost::json::value data);
};

}  // namespace grade::live
