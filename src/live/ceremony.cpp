/*
 * Tracks how far each activity's awards reveal has gone and works out, from that, the stage and
 * the round results, what the hall may already see. Awards changes the stored step, broadcasts the
 * new state and then asks for a results push through Changed. Results puts a connection in the
 * results room and has the throttle follow the activity; PushResults later rebuilds the results
 * for that room. Steps, tied groups and hidden players are not stored but computed anew at each
 * build, and mutex_ guards just the awards map, so it is not held during store reads of a build.
 */
#include "live/ceremony.hpp"

#include <boost/json/array.hpp>
#include <boost/json/value_to.hpp>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "host/numbers.hpp"
#include "live/common.hpp"
#include "show/rooms.hpp"
#include "store/active.hpp"
#include "store/grade.hpp"
#include "store/grade_player.hpp"
#include "store/grade_setting.hpp"
#include "store/round_result.hpp"

namespace grade::live {

namespace {

// Activities a process keeps awards for; beyond it the first entry in id order goes, so that requests
// naming made-up ids cannot grow the map.
constexpr std::size_t kMostAwardActivities = 1000;

// One step of the awards: the players who share a place.
struct AwardPlace {
  std::int64_t place = 0;
  std::vector<const store::PlayerResult*> players;
};

// The places within the first `places`, from the last to the first: the order they are revealed in. Only
// scored players win a place; players with equal totals as shown share one step.
std::vector<AwardPlace> AwardOrder(const store::RoundResult& result, std::int64_t places) {
  // Grouping compares a player with the last group only, so it relies on result.players being
  // sorted by place. With a limit of 3 and places 1, 2, 2, 4 the groups are {1} and {2, 2};
  // reversed, the reveal has two steps, the tied pair first. The pointers lead into the result, so
  // the caller must keep the round alive while it uses the order.
  std::vector<AwardPlace> order;
  for (const auto& player : result.players) {
    if (player.state != store::ResultState::kScored || player.place > places) continue;
    if (order.empty() || order.back().place != player.place) order.push_back({player.place, {}});
    order.back().players.push_back(&player);
  }
  std::reverse(order.begin(), order.end());
  return order;
}

// Only what the hall may see of a player: the first two columns (name and item by the usual captions).
boost::json::object HallPlayerJson(const store::PlayerResult& player) {
  // A player without a final score gets an empty total, so clients find the same members either
  // way.
  return {{"player_id", player.row.player_id},
          {"name", player.row.column_1},
          {"item", player.row.column_2},
          {"total", player.state == store::ResultState::kScored ? player.row.total : ""}};
}

boost::json::object AwardPlaceJson(const AwardPlace& place) {
  boost::json::array players;
  for (const auto* player : place.players) players.push_back(HallPlayerJson(*player));
  // A tie is judged by the size of the group: two or more players revealed in the same step.
  return {{"place", place.place}, {"tied", place.players.size() > 1}, {"players", std::move(players)}};
}

// An empty id, a failed read and a missing round all end as null, which the builders answer with
// empty lists instead of an error.
store::RoundResultRef HallRoundOf(std::string_view acid, std::string_view grade_id) {
  if (grade_id.empty()) return nullptr;
  auto result = store::RoundResults::Read({{"acid", acid}, {"grade_id", grade_id}});
  if (!result) return nullptr;
  return *result;
}

const store::PlayerResult* FindInRound(const store::RoundResultRef& round, std::string_view player_id) {
  if (!round) return nullptr;
  // An id that is not a number matches nobody, and this includes the empty text used when no
  // player is on stage.
  const auto id = ParseInteger(player_id);
  if (!id) return nullptr;
  for (const auto& player : round->players)
    if (player.row.player_id == *id) return &player;
  return nullptr;
}

std::string RoundName(std::string_view grade_id) {
  if (grade_id.empty()) return {};
  auto grade = store::Grade::Detail(grade_id);
  return grade ? grade->name : std::string();
}

std::string ActivityNameOf(std::string_view acid) {
  auto active = store::Active::Detail(acid);
  return active ? active->active_name : std::string();
}

}  // namespace

std::string Ceremony::ResultsRoom(std::string_view acid) { return std::string("results_room-").append(acid); }
std::string Ceremony::AwardsRoom(std::string_view acid) { return std::string("awards_room-").append(acid); }

Ceremony::Ceremony(std::shared_ptr<const ShowState> state, std::shared_ptr<const ScreenOptions> screens,
                   ws::RoomContain& hub, boost::asio::any_io_executor executor)
    : state_(std::move(state)), screens_(std::move(screens)), hub_(hub) {
  // The callback runs on the executor with a bare this, which is why the destructor must drop the
  // throttle before the members that PushResults reads.
  pushes_ = std::make_unique<Throttle>(std::move(executor), kMinInterval,
                                       [this](const std::string& acid) { PushResults(acid); });
}

Ceremony::~Ceremony() { pushes_.reset(); }

// Returns a copy, so callers can go on to read the store without holding mutex_. An activity
// without an entry gives the defaults: inactive, step 0.
Ceremony::AwardsState Ceremony::AwardsOf(std::string_view acid) const {
  std::lock_guard lock(mutex_);
  auto found = awards_.find(acid);
  return found == awards_.end() ? AwardsState{} : found->second;
}

boost::json::object Ceremony::BuildAwards(std::string_view acid, bool preview) const {
  const auto state = AwardsOf(acid);
  boost::json::object data{{"acid", acid},         {"active", state.active}, {"grade_id", state.grade_id},
                           {"grade_name", ""},     {"activity", ""},         {"places", state.places},
                           {"step", std::int64_t{0}}, {"steps", std::int64_t{0}}, {"shown", boost::json::array()}};
  // Set before the early returns, so a preview carries the member even when there is no next
  // place.
  if (preview) data["next"] = nullptr;
  if (!state.active) return data;
  data["grade_name"] = RoundName(state.grade_id);
  data["activity"] = ActivityNameOf(acid);
  const auto round = HallRoundOf(acid, state.grade_id);
  if (!round) return data;
  const auto order = AwardOrder(*round, state.places);
  const auto steps = static_cast<std::int64_t>(order.size());
  // The stored step may exceed the present count when the result has changed since: step 3 with
  // two places left counts as 2, which keeps the indexing below in bounds.
  const auto step = std::clamp<std::int64_t>(state.step, 0, steps);
  data["step"] = step;
  data["steps"] = steps;
  auto& shown = data["shown"].as_array();
  for (std::int64_t i = 0; i < step; ++i) shown.push_back(AwardPlaceJson(order[static_cast<std::size_t>(i)]));
  if (preview && step < steps) data["next"] = AwardPlaceJson(order[static_cast<std::size_t>(step)]);
  return data;
}

boost::json::object Ceremony::BuildResults(std::string_view acid) const {
  const auto awards = AwardsOf(acid);
  const auto on_stage = state_->StageOf(acid);
  const auto stage_grade = on_stage.GradeText().value_or("");
  const auto stage_player = on_stage.PlayerText().value_or("");
  // During the awards of a round, that round; else the round on stage.
  const auto grade_id = awards.active ? awards.grade_id : stage_grade;
  const auto round = HallRoundOf(acid, grade_id);
  // The same round is read once and shared. Both references stay in scope to the end, as the
  // player pointers found below lead into them.
  const auto stage_round = grade_id == stage_grade ? round : HallRoundOf(acid, stage_grade);

  // Players whose totals the big screens have not shown yet.
  std::set<std::int64_t> hidden;
  if (awards.active && round) {
    const auto order = AwardOrder(*round, awards.places);
    // The order starts with the last place, so the entries from the current step on are the
    // unrevealed ones: with three places and step 1, order[1] and order[2] are hidden.
    for (auto i = static_cast<std::size_t>(std::max<std::int64_t>(awards.step, 0)); i < order.size(); ++i)
      for (const auto* player : order[i].players) hidden.insert(player->row.player_id);
  }
  const auto options = screens_->Build(acid);
  if (options.at("reveal").as_bool()) {
    auto setting = store::GradeSetting::Detail(acid);
    const bool always_open = setting && setting->on_auto_grade == "1";
    // Scoring open: the scores wait for the reveal.
    const auto pause = state_->Scoring(acid, stage_grade);
    // When on_auto_grade is "1" the player on stage is hidden whatever the scoring state;
    // otherwise only while scoring is open.
    if (const auto* player = FindInRound(stage_round, stage_player); player && (always_open || pause == kScoringOpen))
      hidden.insert(player->row.player_id);
    // The reveal under way: one step per score, one for the strike under the trimmed rule, one for the total.
    const auto& step = options.at("step").as_object();
    const auto armed_grade = boost::json::value_to<std::string>(step.at("grade_id"));
    const auto armed_player = boost::json::value_to<std::string>(step.at("player_id"));
    // The armed reveal may belong to another round than the one listed, so its player is looked up
    // in its own round.
    const auto armed = armed_grade == grade_id ? round : HallRoundOf(acid, armed_grade);
    if (const auto* player = FindInRound(armed, armed_player); player && player->scores > 0 && setting) {
      const bool strikes = store::ScoreRuleOf(setting->score_rule) == store::ScoreRule::kTrimmedMean &&
                           player->scores >= store::ScoresNeeded(store::ScoreRule::kTrimmedMean);
      // Five scores give 5 + 1 = 6 steps, or 7 when the trimmed rule strikes some; with 7 the
      // total stays hidden at steps 0 to 6 and appears at step 7.
      const auto steps = player->scores + (strikes ? 1 : 0) + 1;
      if (step.at("step").to_number<std::int64_t>() < steps) hidden.insert(player->row.player_id);
    }
  }

  boost::json::array rows;
  std::int64_t hidden_count = 0;
  if (round) {
    for (const auto& player : round->players) {
      if (hidden.contains(player.row.player_id)) {
        // A hidden player leaves no row behind, only this count, which tells clients that the list
        // is incomplete.
        ++hidden_count;
        continue;
      }
      auto row = HallPlayerJson(player);
      row["place"] = player.place;
      row["tied"] = player.tied;
      row["state"] = store::StateName(player.state);
      row["state_text"] = store::StateText(player);
      rows.push_back(std::move(row));
    }
  }

  boost::json::object stage{{"player_id", stage_player}, {"name", ""}, {"item", ""}, {"total", ""}, {"shown", false}};
  if (const auto* player = FindInRound(stage_round, stage_player)) {
    auto shown = HallPlayerJson(*player);
    stage["name"] = shown["name"];
    stage["item"] = shown["item"];
    // Name and item are given even for a hidden player; the total and the shown flag wait until
    // the player is both scored and revealed.
    if (!hidden.contains(player->row.player_id) && player->state == store::ResultState::kScored) {
      stage["total"] = shown["total"];
      stage["shown"] = true;
    }
  } else if (!stage_player.empty()) {
    // A player with no row of the result (the round's list changed): the name only.
    if (auto found = store::GradePlayer::Detail(stage_player)) {
      stage["name"] = found->column_1;
      stage["item"] = found->column_2;
    }
  }

  return {{"acid", acid},
          {"activity", ActivityNameOf(acid)},
          {"grade_id", grade_id},
          {"grade_name", RoundName(grade_id)},
          {"rows", std::move(rows)},
          {"hidden", hidden_count},
          {"stage", std::move(stage)},
          {"awards", BuildAwards(acid, false)}};
}

void Ceremony::PushAwards(ws::Context& ctx, std::string_view acid) {
  // The big screens get the state without the next place, since the hall can see them.
  ctx.Hub().Broadcast(show::PcRoom(acid), SuccessOf(ctx, BuildAwards(acid, false)));
  // A sender outside the big-screen room joins the watchers before the broadcast, because that
  // broadcast is its answer; no separate reply is sent. A sender in the big-screen room has been
  // answered by the first one.
  const auto watchers = AwardsRoom(acid);
  if (!ctx.Sender()->InRoom(show::PcRoom(acid)) && !ctx.Sender()->InRoom(watchers))
    ctx.Join(watchers, getSenderUuid("awards"));
  ctx.Hub().Broadcast(watchers, SuccessOf(ctx, BuildAwards(acid, true)));
}

void Ceremony::Awards(ws::Context& ctx) {
  if (!ctx.Has("acid") || ctx.Param("acid").empty()) return pushError(ctx, -1, "acid不能为空");
  const auto acid = ctx.Param("acid");
  const auto action = ctx.Has("action") ? ctx.Param("action") : std::string();
  if (action == "start") {
    const auto grade_id = ctx.Has("grade_id") ? ctx.Param("grade_id") : std::string();
    auto grade = store::Grade::Detail(grade_id);
    // The round must belong to this activity, or one activity could open the awards of another's
    // round.
    if (grade_id.empty() || !grade || grade->acid != acid) return pushError(ctx, -1, "场次不存在");
    const auto places = ParseInteger(ctx.Has("places") ? ctx.Param("places") : "3");
    if (!places || *places < 1 || *places > kMostPlaces)
      return pushError(ctx, -1, "名次数须为 1 到 " + std::to_string(kMostPlaces) + " 之间的整数");
    std::lock_guard lock(mutex_);
    // Restarting the awards of a known activity replaces its entry and evicts nothing. The lock
    // ends with this branch, as it must: PushAwards takes mutex_ again through AwardsOf.
    if (!awards_.contains(acid) && awards_.size() >= kMostAwardActivities) awards_.erase(awards_.begin());
    awards_[acid] = AwardsState{true, grade_id, *places, 0};
  } else if (action == "next" || action == "back" || action == "end") {
    const auto state = AwardsOf(acid);
    // The places to reveal are counted now: a correction since the start may have changed them.
    std::int64_t steps = 0;
    if (const auto round = HallRoundOf(acid, state.grade_id))
      steps = static_cast<std::int64_t>(AwardOrder(*round, state.places).size());
    std::lock_guard lock(mutex_);
    // Looked up again because the entry may have ended or gone while the store was read; then
    // nothing moves, and the current state is still sent.
    if (auto found = awards_.find(acid); found != awards_.end() && found->second.active) {
      // Moves stop at both ends: with two steps, "next" at 2 stays at 2 and "back" at 0 stays at
      // 0.
      auto& step = found->second.step;
      if (action == "end") found->second.active = false;
      else step = std::clamp<std::int64_t>(step + (action == "next" ? 1 : -1), 0, steps);
    }
  } else if (!action.empty()) {
    return pushError(ctx, -1, "未知的颁奖操作");
  }
  PushAwards(ctx, acid);
  // A plain query changes nothing the public results show, so it asks for no push.
  if (!action.empty()) Changed(acid);
}

void Ceremony::Results(ws::Context& ctx) {
  auto acid = ctx.Has("acid") ? ctx.Param("acid") : state_->LiveAcid().value_or("");
  // With no activity named and none live, the answer is a success with null data, not an error.
  if (acid.empty()) return ctx.Reply(SuccessOf(ctx, nullptr));
  auto active = store::Active::Detail(acid);
  // Checked before joining and following, so an unknown or inactive id gets neither a room nor
  // pushes.
  if (!active || active->status != "1") return pushError(ctx, -1, "活动不存在");
  // Joining and following come before the build, so a change that lands during it still reaches
  // this connection as a push.
  ctx.Join(ResultsRoom(acid), getSenderUuid("results"));
  pushes_->Follow(acid);
  ctx.Reply(SuccessOf(ctx, BuildResults(acid)));
}

void Ceremony::Changed(std::string_view acid) { pushes_->Changed(acid); }

void Ceremony::PushResults(const std::string& acid) const {
  const auto room = ResultsRoom(acid);
  // Skips the store reads of a build when nobody is in the room.
  if (hub_.Members(room) == 0) return;
  hub_.Broadcast(room, ws::MakeMessage(BuildSuccess("GradeAudience", "results", "success", BuildResults(acid))));
}

}  // namespace grade::live
