/*
 * Takes a phone from device id to stored vote. Device hands out a signed token, and Stage and Vote
 * turn that token back into the device id, so a phone without a valid one can read the stage but
 * not vote. The live activity and the player come from ShowState; ids sent by the phone are only
 * compared with them. Vote runs its checks in the handler and hands the vote to the writer, whose
 * callback sends the answer.
 */
#include "live/grade_audience.hpp"

#include <boost/json/object.hpp>

#include "host/numbers.hpp"
#include "live/common.hpp"
#include "store/audience.hpp"
#include "store/grade_player.hpp"
#include "store/grade_setting.hpp"
#include "ws/peer_access.hpp"

namespace grade::live {

// A sliding window per key. With limit 3 and one hour, events at minutes 0, 10 and 20 fill it; a
// call at minute 30 is refused, and one at minute 61 passes because the event of minute 0 has
// dropped out.
bool RateWindow::Allow(const std::string& key) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // Keys quiet for a window are forgotten, so the table stays as small as the crowd.
  if (now - swept_ > window_) {
    // The sweep walks the whole table, so it runs no more than about once a window instead of on
    // each call.
    swept_ = now;
    // back() is a key's newest event, so a key goes only once nothing in it can still count. The
    // empty() test must come first: with a limit of 0 an entry is created but never filled, and
    // back() needs an element.
    std::erase_if(seen_, [&](const auto& entry) { return entry.second.empty() || now - entry.second.back() > window_; });
  }
  auto& times = seen_[key];
  while (!times.empty() && now - times.front() > window_) times.pop_front();
  // Refusing before the push keeps retries from prolonging the wait.
  if (times.size() >= limit_) return false;
  times.push_back(now);
  return true;
}

std::string GradeAudience::Room(std::string_view acid) { return std::string("vote_room-").append(acid); }

void GradeAudience::Device(ws::Context& ctx, ShowState& state, AudienceRates& rates) {
  const auto& address = ctx.Peer().address;
  // A phone whose token still holds skips the limit and gets the same id back, signed again; only
  // an empty result leads to a new id.
  auto device_id = ws::DeviceOf(ctx, ctx.Param("token"));
  if (device_id.empty()) {
    // Fresh ids are what a ballot stuffer needs: a phone keeps its own, so an address needs only a few.
    const auto acid = state.LiveAcid().value_or("");
    // NeedsJudgeKey is tested first, so addresses it exempts use up no quota. While no activity is
    // live the acid part is empty, and such requests from one address share a single count.
    if (ws::NeedsJudgeKey(ctx) && !rates.devices.Allow(address + " " + acid))
      return pushError(ctx, kTooManyVotes,
                       "本网络地址领取的投票设备已达上限（每小时 " + std::to_string(rates.devices.Limit()) +
                           " 个），请稍后再试");
    device_id = getSenderUuid("device");
  }
  ctx.Reply(SuccessOf(ctx, boost::json::object{{"device_id", device_id}, {"token", ws::SignDevice(device_id, address)}}));
}

// A failed read never fails the answer: vote stays false, scale is left out, player stays null and
// my_score stays "".
boost::json::object GradeAudience::BuildStage(ShowState& state, const std::string& acid, const std::string& device_id) {
  const auto stage = state.StageOf(acid);
  const auto grade_id = stage.GradeText().value_or("");
  const auto player_id = stage.PlayerText().value_or("");
  // An absent state counts as open further down, although the phone then receives pause as "".
  const auto& pause = stage.pause;
  auto audience = store::Audience::Setting(acid);
  const bool vote = audience && audience->vote;
  boost::json::object data{{"acid", acid}, {"grade_id", grade_id}, {"player_id", player_id},
                           {"pause", pause.value_or("")}, {"vote", vote}};
  // Votes are taken while the player's scoring is open, as the judges' scores are.
  data["open"] = vote && !grade_id.empty() && !player_id.empty() && (!pause || *pause == "1");
  if (auto setting = store::GradeSetting::Detail(acid)) {
    auto scale = store::ScaleOf(*setting);
    data["scale"] = boost::json::object{{"min", scale.min}, {"max", scale.max}};
  }
  // Only what the stage shows of the player: the columns and the photo.
  boost::json::value player = nullptr;
  if (!player_id.empty()) {
    if (auto found = store::GradePlayer::Detail(player_id)) {
      player = boost::json::object{{"id", found->id},           {"img", found->img},
                                   {"column_1", found->column_1}, {"column_2", found->column_2},
                                   {"column_3", found->column_3}, {"column_4", found->column_4},
                                   {"column_5", found->column_5}};
    }
  }
  data["player"] = std::move(player);
  data["my_score"] = "";
  if (!device_id.empty() && !player_id.empty()) {
    // Two layers: the outer test is for a failed read, the inner one for a device that has not
    // voted for this player. Both leave my_score empty.
    if (auto mine = store::Audience::DeviceVote(player_id, device_id); mine && *mine) data["my_score"] = **mine;
  }
  return data;
}

void GradeAudience::Stage(ws::Context& ctx, ShowState& state) {
  auto acid = state.LiveAcid();
  if (!acid) return ctx.Reply(SuccessOf(ctx, nullptr));
  // A phone that asks again stays in the room under the sender id it already has.
  if (!ctx.Sender()->InRoom(Room(*acid))) ctx.Join(Room(*acid), getSenderUuid("vote"));
  ctx.Reply(SuccessOf(ctx, BuildStage(state, *acid, ws::DeviceOf(ctx, ctx.Param("token")))));
}

// The order of the checks matters: the rate limit comes before the store reads, so refused votes
// in quick succession cause no queries.
void GradeAudience::Vote(ws::Context& ctx, ShowState& state, AudienceRates& rates, ScoreWriter& writer,
                         std::shared_ptr<AudienceBoard> board) {
  if (!ctx.Has("score")) return pushError(ctx, -1, "分数不能为空");
  if (!ctx.Has("player_id")) return pushError(ctx, -1, "选手id不能为空");
  // Every attempt counts against the address, refused ones too: stuffing the ballot costs effort.
  if (ws::NeedsJudgeKey(ctx) && !rates.votes.Allow(ctx.Peer().address))
    return pushError(ctx, kTooManyVotes, "投票过于频繁，请稍后再试");
  const auto device_id = ws::DeviceOf(ctx, ctx.Param("token"));
  if (device_id.empty()) return pushError(ctx, -1, "设备标识无效，请刷新页面");
  auto acid = state.LiveAcid();
  if (!acid) return pushError(ctx, -5, "acid不能为空");
  if (ctx.Has("acid") && ctx.Param("acid") != *acid) return pushError(ctx, -6, "活动id与大屏不一致");
  auto audience = store::Audience::Setting(*acid);
  if (!audience) {
    LogError(audience.error().message);
    return pushError(ctx, -1, "设置获取失败");
  }
  if (!audience->vote) return pushError(ctx, -1, "本活动未开启观众投票");
  // One snapshot for round, player and scoring state; separate reads could mix two players if the
  // big screen switches in between.
  const auto stage = state.StageOf(*acid);
  auto grade_id = stage.GradeText();
  auto player_id = stage.PlayerText();
  if (!grade_id || grade_id->empty() || !player_id || player_id->empty())
    return pushError(ctx, -1, "大屏未开始,请等待大屏选择选手");
  // A vote for a player who has left the stage is never counted for anyone.
  if (ctx.Param("player_id") != *player_id || (ctx.Has("grade_id") && ctx.Param("grade_id") != *grade_id)) {
    boost::json::object stage{{"grade_id", *grade_id}, {"player_id", *player_id}};
    return ctx.Reply(ws::Build(kStageMoved, "选手已不在台上，投票未计入", std::move(stage), ctx.Route()));
  }
  if (const auto& pause = stage.pause; pause && *pause != kScoringOpen)
    return pushError(ctx, -1, "当前未开放投票");
  auto setting = store::GradeSetting::Detail(*acid);
  if (!setting) {
    LogError(setting.error().message);
    return pushError(ctx, -1, "设置获取失败");
  }
  const auto scale = store::ScaleOf(*setting);
  // Both ends are allowed: on a scale of 0 to 100, 0 and 100 pass and 101 is refused. Text that
  // ParseInteger cannot read gets the same answer.
  auto score = ParseInteger(ctx.Param("score"));
  if (!score || *score < scale.min || *score > scale.max)
    return pushError(ctx, -1, "请在 " + std::to_string(scale.min) + " 到 " + std::to_string(scale.max) + " 之间打分");

  // Round and player come from the snapshot, so a request without grade_id is still filed under
  // the round on stage.
  store::Vote vote{.acid = *acid, .grade_id = *grade_id, .player_id = *player_id, .device_id = device_id,
                   .address = ctx.Peer().address, .score = *score};
  // The phone's next message waits until its vote is on disk.
  auto resume = std::make_shared<ws::Resume>(ctx.Hold());
  // The callback can run after this handler has returned, so it keeps its own copies of sender,
  // route and ids instead of using ctx. Both outcomes must end in resume, or the phone's later
  // messages would stay held.
  writer.SubmitVote(std::move(vote), [send = ctx.Sender(), route = ctx.Route(), resume, board = std::move(board), acid = *acid,
                                  player = *player_id, value = *score](store::DbResult<void> stored) {
    if (stored) {
      send->Push(ws::Build(0, "success", boost::json::object{{"player_id", player}, {"score", value}}, route));
      board->Changed(acid);
    } else {
      LogError(stored.error().message);
      send->Push(ws::Build(-1, "投票保存失败", nullptr, route));
    }
    (*resume)();
  });
}

}  // namespace grade::live
