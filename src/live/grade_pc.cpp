/*
 * Carries out the big screen's commands and pushes the outcome to its room. Ini, SwitchGrade and
 * SwitchPlayer go through buildRes, which settles round and player, puts them on stage and gathers
 * the whole picture, and then through PushShow, which also reaches the judges. Start and Pause
 * touch only the scoring state and use PushAll. Total and Rank read results and push them to the
 * big-screen room alone. Total relies on the live activity that Ini sets, while the other commands
 * name theirs in the request.
 */
#include "live/grade_pc.hpp"

#include "live/common.hpp"
#include "show/rooms.hpp"
#include "host/numbers.hpp"
#include "store/round_result.hpp"
#include "store/grade.hpp"
#include "store/grade_log.hpp"
#include "store/grade_player.hpp"
#include "store/grade_player_info.hpp"
#include "store/grade_setting.hpp"
#include "store/limits.hpp"

namespace grade::live {

namespace {

// Only the text "" counts as empty, which buildRes takes as a request to choose. An id held in
// another form, even 0, is a given id.
bool IsEmptyText(const StageId& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text && text->empty();
}

// The payload's empty form of a list is the empty string.
template <class T>
boost::json::value ListOrEmpty(const store::ListResult<T>& result) {
  if (result.count > 0) return RecordJson(result.list);
  return "";
}

// A required member: false (and the error answered) when it is missing.
bool Require(ws::Context& ctx, std::string_view key, const char* msg) {
  // Callers chain these with ||, so the first missing member is the only one answered.
  if (ctx.Has(key)) return true;
  pushError(ctx, -1, msg);
  return false;
}

}  // namespace

// An empty grade_id selects the first listed round, an empty player_id the first listed player of
// the chosen round. If the list starts with round 4, an empty grade_id puts round 4 on stage. The
// stage has already changed when the settings are read, so nullopt means that the picture is
// missing, not that the switch was undone.
std::optional<GradePc::Show> GradePc::buildRes(ShowState& state, std::string_view acid, const StageId& grade_id,
                                               const StageId& player_id) {
  // The keys start in their empty form, so a list that is empty or could not be read still leaves
  // its key in the payload.
  boost::json::object res;
  res["grade_id"] = "";
  res["player_id"] = "";
  res["player_list"] = "";
  res["grade_list"] = "";
  res["grade_log"] = "";
  res["grade_judges"] = "";

  auto grades = store::Grade::GetList({{"acid", acid}}, "1", store::kAllRowsLimit);
  LogFailed(grades);
  if (grades.count > 0) res["grade_list"] = RecordJson(grades.list);

  StageId current_grade = std::string();
  // A given id is used as it stands, without looking it up in the list.
  if (!IsEmptyText(grade_id)) current_grade = grade_id;
  else if (grades.count > 0 && !grades.list.empty()) current_grade = grades.list.front().id;
  res["grade_id"] = StageJson(current_grade);
  // An id from the request is text, while one from the list keeps the record's type; the queries
  // need the text form. The round must be settled first because the player list depends on it.
  const auto grade_text = StageText(current_grade);

  auto players = store::GradePlayer::GetList({{"acid", acid}, {"grade_id", grade_text}}, "1", store::kAllRowsLimit);
  LogFailed(players);
  if (players.count > 0) res["player_list"] = RecordJson(players.list);

  StageId current_player = std::string();
  if (!IsEmptyText(player_id)) current_player = player_id;
  else if (players.count > 0 && !players.list.empty()) current_player = players.list.front().id;
  res["player_id"] = StageJson(current_player);
  const auto player_text = StageText(current_player);
  // Round, player and the round's scoring state change together: a judge's score reads all or none.
  const auto stage = state.PutOnStage(acid, current_grade, current_player);

  store::Conditions round_and_player{{"acid", acid}, {"grade_id", grade_text}, {"player_id", player_text}};
  auto logs = store::GradeLog::GetList(round_and_player, "1", store::kAllScoresLimit);
  LogFailed(logs);
  res["grade_log"] = ListOrEmpty(logs);

  auto judges = store::GradeJudges::GetList({{"acid", acid}}, "1", store::kAllRowsLimit);
  LogFailed(judges);
  res["grade_judges"] = ListOrEmpty(judges);

  res["grade_setting"] = "";
  auto setting = store::GradeSetting::Detail(acid);
  if (!setting) {
    LogError(setting.error().message);
    return std::nullopt;
  }
  res["grade_setting"] = RecordJson(*setting);

  // Taken from what PutOnStage returned, so it is the state of the round just put up and not of
  // the one before.
  res["pause"] = stage.pause.value_or(std::string(kScoringNotStarted));

  res["total"] = "";
  // The player's result row beside its total (state, parts), and whether the audience's part counts.
  res["result"] = nullptr;
  res["vote"] = false;
  // A failed read or a result without players leaves total "", result null and vote false, and the
  // show still goes out.
  if (auto rank = store::RoundResults::Read(round_and_player); rank && !(*rank)->players.empty()) {
    res["total"] = (*rank)->players.front().row.total;
    // The player asked for: the total's row is the first, which for a player nobody scored is another's.
    res["result"] = (*rank)->PlayerJson(ParseInteger(player_text).value_or(-1));
    res["vote"] = (*rank)->weighted;
  }

  Show show{ws::SortedMembers(res), {}};
  // The list is already serialised into grade_judges, so it can be moved out here; PushShow then
  // needs no second read.
  if (judges.count > 0) show.judges = std::move(judges.list);
  return show;
}

// A terminal's room is named after the id text it signed in with, so that text must equal
// std::to_string(id): a room for "07" would never get the pushes for judge 7.
void GradePc::broadcastAllRoom(ws::Context& ctx, const ws::Message& msg, std::span<const store::GradeJudges> judges) {
  for (const auto& judge : judges) ctx.Hub().Broadcast(show::H5Room(std::to_string(judge.id)), msg);
}

// Without a show there is no judge list either, so only the big screens get the message, with null
// data.
void GradePc::PushShow(ws::Context& ctx, std::string_view acid, const std::optional<Show>& show) {
  auto msg = SuccessOf(ctx, show ? boost::json::value(show->data) : boost::json::value(nullptr));
  ctx.Hub().Broadcast(show::PcRoom(acid), msg);
  if (show && !show->judges.empty()) broadcastAllRoom(ctx, msg, show->judges);
}

void GradePc::PushAll(ws::Context& ctx, std::string_view acid, boost::json::value data) {
  // data is copied here because the error answer below may still have to send it.
  auto msg = SuccessOf(ctx, data);
  ctx.Hub().Broadcast(show::PcRoom(acid), msg);
  auto judges = store::GradeJudges::GetList({{"acid", acid}}, "1", store::kAllRowsLimit);
  if (judges.error) {
    // The big screens know already; only the judges miss this change.
    LogError(judges.error->message);
    return pushError(ctx, -1, judges.error->message, std::move(data));
  }
  broadcastAllRoom(ctx, msg, judges.list);
}

void GradePc::Ini(ws::Context& ctx, ShowState& state) {
  if (!Require(ctx, "acid", "acid不能为空")) return;
  const auto acid = ctx.Param("acid");
  state.SetLiveAcid(acid);
  // Joining must come before PushShow: the opening screen gets its picture through the room's
  // broadcast, not through an answer of its own.
  setPcRoom(ctx, acid);

  const auto stage = state.StageOf(acid);
  StageId grade_id = stage.grade.value_or(std::string());
  StageId player_id = std::string();
  // Reopening restores the round and player on stage. A player without a round is dropped, since
  // buildRes then picks the first round, to which that player may not belong.
  if (!IsEmptyText(grade_id)) player_id = stage.player.value_or(std::string());
  PushShow(ctx, acid, buildRes(state, acid, grade_id, player_id));
}

void GradePc::SwitchGrade(ws::Context& ctx, ShowState& state) {
  if (!Require(ctx, "acid", "acid不能为空") || !Require(ctx, "grade_id", "场次id不能为空")) return;
  const auto acid = ctx.Param("acid");
  // The empty player id makes buildRes start with the new round's first player; the previous one
  // belongs to the round being left.
  PushShow(ctx, acid, buildRes(state, acid, ctx.Param("grade_id"), std::string()));
}

void GradePc::SwitchPlayer(ws::Context& ctx, ShowState& state) {
  if (!Require(ctx, "acid", "acid不能为空") || !Require(ctx, "grade_id", "场次id不能为空") ||
      !Require(ctx, "player_id", "选手id不能为空"))
    return;
  const auto acid = ctx.Param("acid");
  PushShow(ctx, acid, buildRes(state, acid, ctx.Param("grade_id"), ctx.Param("player_id")));
}

void GradePc::Start(ws::Context& ctx, ShowState& state) {
  if (!Require(ctx, "acid", "acid不能为空") || !Require(ctx, "grade_id", "场次id不能为空")) return;
  const auto acid = ctx.Param("acid");
  // Read and stepped as one: two screens pressing at once step twice, never the same step twice.
  auto next = state.StepScoring(acid, ctx.Param("grade_id"));
  if (!next) return pushError(ctx, -1, "未找到当前状态");
  // Sends the state this very press reached, so the screens need not work out the step themselves.
  PushAll(ctx, acid, boost::json::object{{"pause", *next}});
}

// Sets scoring to open whatever the state was, where Start steps on from the current one. The push
// has null data, so receivers can tell the change only by its route.
void GradePc::Pause(ws::Context& ctx, ShowState& state) {
  if (!Require(ctx, "acid", "acid不能为空") || !Require(ctx, "grade_id", "场次id不能为空")) return;
  const auto acid = ctx.Param("acid");
  state.SetScoring(acid, ctx.Param("grade_id"), std::string(kScoringOpen));
  PushAll(ctx, acid, nullptr);
}

void GradePc::Total(ws::Context& ctx, ShowState& state) {
  auto acid = state.LiveAcid();
  if (!acid) return pushError(ctx, -5, "acid不能为空");
  // Round and player come from a single snapshot and not from the request, so the total is for
  // whoever is on stage now.
  const auto stage = state.StageOf(*acid);
  auto grade_id = stage.GradeText();
  if (!grade_id) return pushError(ctx, -1, "大屏未开始,请等待大屏选择场次");
  auto player_id = stage.PlayerText();
  if (!player_id) return pushError(ctx, -1, "大屏未开始,请等待大屏选择选手");
  auto rank = store::RoundResults::Read({{"acid", *acid}, {"grade_id", *grade_id}, {"player_id", *player_id}});
  if (!rank) {
    LogError(rank.error().message);
    return pushError(ctx, -1, "数据获取失败");
  }
  ctx.Hub().Broadcast(show::PcRoom(*acid), SuccessOf(ctx, store::RoundResultJson(**rank)));
}

// The round is the one named in the request, so a ranking can be shown for a round that is not on
// stage.
void GradePc::Rank(ws::Context& ctx) {
  if (!Require(ctx, "acid", "acid不能为空") || !Require(ctx, "grade_id", "场次id不能为空")) return;
  const auto acid = ctx.Param("acid");
  const auto grade_id = ctx.Param("grade_id");
  auto rank = store::RoundResults::Read({{"acid", acid}, {"grade_id", grade_id}});
  if (!rank) {
    LogError(rank.error().message);
    return pushError(ctx, -1, "排行错误");
  }
  // Both reads must succeed before anything is pushed; a failure goes to the sender alone and the
  // big screens keep what they show.
  auto infos = store::GradePlayerInfo::GetList({{"grade_id", grade_id}});
  if (!infos) {
    LogError(infos.error().message);
    return pushError(ctx, -1, infos.error().message);
  }
  // A round without a caption record shows none rather than failing the ranking.
  boost::json::object data;
  // front() needs an element, hence the test for an empty list first.
  data["player_info"] = infos->empty() ? boost::json::value(nullptr) : RecordJson(infos->front());
  data["rank"] = store::RoundResultJson(**rank);
  ctx.Hub().Broadcast(show::PcRoom(acid), SuccessOf(ctx, std::move(data)));
}

}  // namespace grade::live
