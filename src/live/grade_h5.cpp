#include "live/grade_h5.hpp"

#include <memory>

#include "host/json_text.hpp"
#include "live/access_guard.hpp"
#include "live/common.hpp"
#include "show/rooms.hpp"
#include "store/commit_observer.hpp"
#include "store/active.hpp"
#include "store/round_result.hpp"
#include "store/client_setting.hpp"
#include "store/grade.hpp"
#include "store/grade_log.hpp"
#include "store/grade_item.hpp"
#include "store/grade_judges.hpp"
#include "store/grade_log_item.hpp"
#include "store/grade_player.hpp"
#include "store/grade_player_info.hpp"
#include "store/grade_setting.hpp"
#include "store/limits.hpp"
#include "store/score_rules.hpp"

namespace grade::live {

namespace {

// The activity the terminals serve; none, with -5 answered, before a big screen has opened one.
std::optional<std::string> LiveAcid(ws::Context& ctx, const ShowState& state) {
  auto active = state.LiveAcid();
  if (!active) pushError(ctx, -5, "acid不能为空");
  return active;
}

bool SameAcid(ws::Context& ctx, const std::string& active) {
  if (!ctx.Has("acid")) {
    pushError(ctx, -1, "活动id不能为空");
    return false;
  }
  if (ctx.Param("acid") != active) {
    pushError(ctx, -6, "活动id与大屏不一致");
    return false;
  }
  return true;
}

// The request's judges_id must be a record id written as such before anything is looked up by it: the
// database would read "01" or " 1" as judge 1.
bool JudgeIdWritten(ws::Context& ctx) {
  if (store::CanonicalId(ctx.Param("judges_id"))) return true;
  pushError(ctx, store::kJudgeRefused, "评委id无效");
  return false;
}

// The request's judge must be a live judge of the activity it acts in.
bool JudgeServes(ws::Context& ctx, const std::string& acid) {
  auto refusal = store::JudgeRefusal(ctx.Param("judges_id"), acid);
  if (!refusal) {
    LogError(refusal.error().message);
    pushError(ctx, -1, "评委读取失败");
    return false;
  }
  if (*refusal) pushError(ctx, store::kJudgeRefused, std::move(**refusal));
  return !*refusal;
}

// The members of "itemScore", each read as text; anything but an object has none.
std::vector<std::pair<std::string, std::string>> ItemScores(const ws::Context& ctx) {
  std::vector<std::pair<std::string, std::string>> items;
  const auto* value = ctx.Request().if_contains("itemScore");
  if (!value || !value->is_object()) return items;
  // Reading the member's own text keeps each number exactly as the terminal wrote it.
  if (auto members = json::MembersAsText(ctx.Param("itemScore"))) {
    for (auto& [item_id, score] : *members) items.emplace_back(item_id, std::move(score));
  }
  return items;
}

}  // namespace

void GradeH5::GetActive(ws::Context& ctx, ShowState& state) {
  auto acid = state.LiveAcid();
  if (!acid) return ctx.Reply(SuccessOf(ctx, nullptr));
  // Errors leave the empty values.
  auto active = store::Active::GetActive(*acid);
  auto setting = store::GradeSetting::Detail(*acid);
  boost::json::object data;
  data["active_name"] = active ? active->active_name : "";
  data["h5"] = setting ? setting->h5 : "";
  data["pc"] = setting ? setting->pc : "";
  ctx.Reply(SuccessOf(ctx, std::move(data)));
}

void GradeH5::GetJudges(ws::Context& ctx, ShowState& state) {
  auto acid = LiveAcid(ctx, state);
  if (!acid) return;
  auto judges = store::GradeJudges::GetList({{"acid", *acid}}, "1", store::kTerminalJudgesLimit);
  if (judges.error) {
    LogError(judges.error->message);
    return pushError(ctx, -1, "评委读取失败");
  }
  ctx.Reply(SuccessOf(ctx, RecordJson(judges.list)));
}

void GradeH5::Ini(ws::Context& ctx, ShowState& state, const JudgeSeen& seen) {
  auto acid = LiveAcid(ctx, state);
  if (!acid) return;
  if (!ctx.Has("judges_id")) return pushError(ctx, -1, "judges_id不能为空");
  if (!SameAcid(ctx, *acid)) return;
  if (!JudgeIdWritten(ctx) || !JudgeKeyAccepted(ctx) || !JudgeServes(ctx, *acid)) return;
  const auto judges_id = ctx.Param("judges_id");
  if (seen) seen(*acid, judges_id);
  ctx.Join(show::H5Room(judges_id), getSenderUuid(judges_id));

  boost::json::object res;
  for (auto key : {"grade_id", "player_id", "score", "item_score", "grade_item", "player", "player_info"}) res[key] = "";

  const auto stage = state.StageOf(*acid);
  auto grade_id = stage.GradeText();
  if (grade_id) res["grade_id"] = *grade_id;
  // A round comes on stage with its scoring state; before any round, scoring has not started.
  res["pause"] = stage.pause.value_or(std::string(kScoringNotStarted));
  auto player_id = stage.PlayerText();
  if (player_id) res["player_id"] = *player_id;

  const store::Conditions judge_and_player{{"judges_id", judges_id}, {"player_id", player_id.value_or("")}};
  std::string score;
  if (auto log = store::GradeLog::DetailByCon(judge_and_player)) score = log->score;
  res["score"] = score;
  // Additive: the round on stage was deleted, and how many judges scored the player on stage, so that the
  // phone says what the big screen says ("场次已删除", "评分已结束").
  if (grade_id && !grade_id->empty()) {
    auto round = store::Grade::Detail(*grade_id);
    if (!round && store::IsNotFound(round.error())) res["grade_gone"] = "1";
  }
  if (grade_id && player_id && !player_id->empty()) {
    auto logs = store::GradeLog::GetList({{"acid", *acid}, {"grade_id", *grade_id}, {"player_id", *player_id}}, "1",
                                         store::kAllScoresLimit);
    LogFailed(logs);
    res["scored"] = logs.count;
  }

  // No current player reads as no record: a record with empty fields.
  auto player = store::GradePlayer::Detail(player_id.value_or(""));
  res["player"] = RecordJson(player ? *player : store::GradePlayer{});
  // Captions are created for a round that has none; without a round there is nothing to create them for.
  store::GradePlayerInfo info;
  if (grade_id && !grade_id->empty()) {
    if (auto found = store::GradePlayerInfo::Detail(*grade_id, *acid)) info = std::move(*found);
  }
  res["player_info"] = RecordJson(info);

  auto items = store::GradeLogItem::OfJudge(player_id.value_or(""), judges_id);
  LogFailed(items);
  if (items.count > 0 && !score.empty()) res["item_score"] = RecordJson(items.list);
  auto grade_items = store::GradeItem::GetList({{"acid", *acid}});
  LogFailed(grade_items);
  if (grade_items.count > 0) res["grade_item"] = RecordJson(grade_items.list);

  auto client_setting = store::ClientSetting::Detail();
  if (!client_setting) {
    LogError(client_setting.error().message);
    return pushError(ctx, -1, "终端设置获取失败");
  }
  res["client_setting"] = RecordJson(*client_setting);
  auto setting = store::GradeSetting::Detail(*acid);
  if (!setting) {
    LogError(setting.error().message);
    return pushError(ctx, -1, "设置获取失败");
  }
  res["grade_setting"] = RecordJson(*setting);
  // Whether the audience's part counts in the ranking (the form names the two shares only then).
  auto audience = store::Audience::Setting(*acid);
  res["vote"] = audience && audience->vote;
  ctx.Reply(SuccessOf(ctx, ws::SortedMembers(res)));
}

void GradeH5::Score(ws::Context& ctx, ShowState& state, ScoreWriter& writer, const JudgeSeen& seen,
                     std::function<void(const std::string& acid)> stored_hook) {
  if (!ctx.Has("score")) return pushError(ctx, -1, "分数不能为空");
  if (!ctx.Has("judges_id")) return pushError(ctx, -1, "评委id不能为空");
  auto acid = LiveAcid(ctx, state);
  if (!acid || !SameAcid(ctx, *acid)) return;
  // Before anything about the judge's scores is looked at, the resend answer included.
  if (!JudgeIdWritten(ctx) || !JudgeKeyAccepted(ctx)) return;
  // A resend of a score already stored (its receipt was lost) is answered with the record whatever the
  // stage and the scoring state are now: the judge must learn that it is in, not that it was refused.
  if (ctx.Has("score_id")) {
    if (auto applied = store::GradeLog::Applied(ctx.Param("judges_id"), ctx.Param("score_id"))) {
      if (!*applied) return pushError(ctx, -1, "分数已被删除");
      auto data = RecordJson(**applied);
      data.as_object()["score_id"] = ctx.Param("score_id");
      return ctx.Reply(ws::BuildSuccess(ctx.Route(), std::move(data)));
    }
  }
  // A standby, or a primary that was taken over, stores nothing: the page looks for the primary.
  if (store::WritesRefused()) return pushError(ctx, -1, "本机不接受评分：本机是备用机，或已由备用机接管");
  // A terminal may score without having signed in (the judge's key is its credential): the judge it
  // names must serve the live activity, which is the only one a terminal can sign in to.
  if (!JudgeServes(ctx, *acid)) return;
  if (seen) seen(*acid, ctx.Param("judges_id"));
  // One snapshot: the round, the player and the state the score is checked against belong together.
  const auto stage = state.StageOf(*acid);
  auto grade_id = stage.GradeText();
  if (!grade_id) return pushError(ctx, -1, "大屏未开始,请等待大屏选择场次");
  auto player_id = stage.PlayerText();
  if (!player_id) return pushError(ctx, -1, "大屏未开始,请等待大屏选择选手");
  // An absent state does not block scoring; automatic scoring ignores the state.
  if (const auto& pause = stage.pause; pause && *pause != kScoringOpen) {
    auto setting = store::GradeSetting::Detail(*acid);
    if (!setting || setting->on_auto_grade != "1") return pushError(ctx, -1, "当前场次已暂停");
  }

  // A score typed for a player who has left the stage is never stored for the next one.
  const bool stale_round = ctx.Has("grade_id") && ctx.Param("grade_id") != *grade_id;
  const bool stale_player = ctx.Has("player_id") && ctx.Param("player_id") != *player_id;
  if (stale_round || stale_player) {
    boost::json::object stage{{"grade_id", *grade_id}, {"player_id", *player_id}};
    return ctx.Reply(ws::Build(kStageMoved, "选手已切换，分数未保存", std::move(stage), ctx.Route()));
  }

  // Nothing the activity's rules refuse is stored or pushed.
  std::optional<store::ItemScoreTexts> item_scores;
  if (ctx.Has("itemScore")) item_scores = ItemScores(ctx);
  const bool items_sent = item_scores && ctx.Request().at("itemScore").is_object();
  auto rules = store::ScoreRules::Kept(*acid);
  if (!rules) {
    LogError(rules.error().message);
    return pushError(ctx, -1, "设置获取失败");
  }
  if (auto refusal = (*rules)->Refusal(ctx.Param("score"), items_sent ? &*item_scores : nullptr))
    return pushError(ctx, store::kScoreRefused, std::move(*refusal));

  store::ScoreEntry entry{.acid = *acid,
                          .grade_id = *grade_id,
                          .player_id = *player_id,
                          .judges_id = ctx.Param("judges_id"),
                          .score = ctx.Param("score"),
                          .item_scores = std::move(item_scores),
                          .score_id = ctx.Has("score_id") ? ctx.Param("score_id") : std::string(),
                          // The trail names the terminal and its address.
                          .terminal = ctx.Sender()->Id() + "@" + ctx.Peer().address};

  // The next message of this terminal waits until this score is stored and pushed, or answered as lost.
  auto resume = std::make_shared<ws::Resume>(ctx.Hold());
  auto rooms = std::make_pair(show::H5Room(entry.judges_id), show::PcRoom(*acid));
  writer.Submit(std::move(entry), [hub = &ctx.Hub(), send = ctx.Sender(), route = ctx.Route(), rooms = std::move(rooms),
                                   score_id = ctx.Has("score_id") ? std::optional(ctx.Param("score_id")) : std::nullopt,
                                   resume, acid = *acid, stored_hook = std::move(stored_hook)](
                                      store::DbResult<store::GradeLog> stored, bool replayed) {
    if (stored) {
      auto data = RecordJson(*stored);
      if (score_id) data.as_object()["score_id"] = *score_id;
      auto msg = ws::MakeMessage(ws::BuildSuccess(route, std::move(data)));
      if (replayed) {
        // Already on the big screen: only the sender learns that its score is in.
        send->Push(msg);
      } else {
        hub->Broadcast(std::vector<std::string>{rooms.first, rooms.second}, msg);
        if (stored_hook) stored_hook(acid);
      }
    } else if (replayed) {
      send->Push(ws::Build(-1, "分数已被删除", nullptr, route));
    } else {
      // The judge must know that the score did not land.
      LogError(stored.error().message);
      send->Push(ws::Build(-1, "分数保存失败", nullptr, route));
    }
    (*resume)();
  });
}

void GradeH5::Rank(ws::Context& ctx, ShowState& state) {
  auto acid = LiveAcid(ctx, state);
  if (!acid || !SameAcid(ctx, *acid)) return;
  // Live totals are for the judges: away from the event PC only a signed-in judge terminal reads them.
  if (!JudgeKeyAccepted(ctx)) return;
  auto grade_id = state.StageOf(*acid).GradeText();
  if (!grade_id) return pushError(ctx, -1, "大屏未开始,请等待大屏选择场次");
  auto rank = store::RoundResults::Read({{"acid", *acid}, {"grade_id", *grade_id}});
  if (!rank) {
    LogError(rank.error().message);
    return pushError(ctx, -1, "排行错误");
  }
  auto infos = store::GradePlayerInfo::GetList({{"grade_id", *grade_id}});
  if (!infos) {
    LogError(infos.error().message);
    return pushError(ctx, -1, infos.error().message);
  }
  boost::json::object data;
  data["player_info"] = infos->empty() ? boost::json::value(nullptr) : RecordJson(infos->front());
  data["rank"] = store::RoundResultJson(**rank);
  ctx.Reply(SuccessOf(ctx, std::move(data)));
}

}  // namespace grade::live
