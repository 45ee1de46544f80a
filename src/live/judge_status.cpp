/*
 * Gathers who of an activity's judges is present and has scored, and sends it to two rooms. Room
 * changes reported by the hub and calls to Changed both end in the throttle, which calls back to
 * have the status built afresh from the stage, the stored scores, the last command times and the
 * hub's member counts. No built status is kept, so each push shows what those sources hold at that
 * moment. The mutex guards only the command times, and the database is read outside it.
 */
#include "live/judge_status.hpp"

#include <boost/json/array.hpp>

#include <ctime>
#include <utility>

#include "live/common.hpp"
#include "store/grade_judges.hpp"
#include "store/grade_log.hpp"
#include "store/limits.hpp"
#include "host/numbers.hpp"
#include "store/round_result.hpp"

namespace grade::live {

namespace {

// Activity "7" and judge "12" give "7-12", so signing in to one activity does not count for
// another.
std::string SeenKey(std::string_view acid, std::string_view judges_id) {
  return std::string(acid).append("-").append(judges_id);
}

}  // namespace

std::shared_ptr<JudgeStatus> JudgeStatus::Start(std::shared_ptr<ShowState> state, ws::RoomContain& hub,
                                                boost::asio::any_io_executor executor) {
  // Plain new, because std::make_shared cannot reach the private constructor.
  std::shared_ptr<JudgeStatus> status(new JudgeStatus(std::move(state), hub));
  // The throttle belongs to the status, so a shared pointer here would be a cycle that keeps both
  // alive for good. The raw pointer holds because the destructor resets the throttle before any
  // member goes.
  status->pushes_ = std::make_unique<Throttle>(std::move(executor), kMinInterval, [raw = status.get()](const std::string& acid) { raw->Push(acid); });
  // A terminal joining or leaving a judge room changes the status of the activity the judges serve.
  status->watch_ = hub.Watch([weak = std::weak_ptr<JudgeStatus>(status)](const std::string& room_id) {
    if (!room_id.starts_with(show::kH5RoomPrefix)) return;
    // The callback may come while the last owner is letting go; the lock then fails and the change
    // is dropped.
    auto self = weak.lock();
    if (!self) return;
    // A judge room is named by the judge's id alone, so the activity has to come from the live
    // state. With none live there is nothing to report.
    if (auto acid = self->state_->LiveAcid()) self->Changed(*acid);
  });
  return status;
}

JudgeStatus::JudgeStatus(std::shared_ptr<ShowState> state, ws::RoomContain& hub) : state_(std::move(state)), hub_(hub) {}

JudgeStatus::~JudgeStatus() {
  // The watch goes first: its callback ends in pushes_, which is null after the second reset.
  watch_.reset();
  pushes_.reset();
}

void JudgeStatus::Seen(std::string_view acid, std::string_view judges_id) {
  std::lock_guard lock(mutex_);
  // A later command overwrites the time. No entry is removed, so a judge stays signed in for as
  // long as this object lives.
  seen_.insert_or_assign(SeenKey(acid, judges_id), static_cast<std::int64_t>(std::time(nullptr)));
}

void JudgeStatus::Follow(std::string_view acid) { pushes_->Follow(acid); }

void JudgeStatus::Changed(std::string_view acid) { pushes_->Changed(acid); }

boost::json::object JudgeStatus::Build(std::string_view acid) const {
  const auto stage = state_->StageOf(acid);
  const auto grade_id = stage.GradeText().value_or("");
  const auto player_id = stage.PlayerText().value_or("");
  boost::json::object data;
  data["acid"] = acid;
  // Whether this is the activity the judges serve now (a big screen opened it last).
  data["live"] = state_->LiveAcid().value_or("") == acid;
  data["grade_id"] = grade_id;
  data["player_id"] = player_id;
  data["pause"] = stage.pause.value_or(std::string(kScoringNotStarted));

  // The judges who scored the player on stage, from the stored score records.
  std::set<std::string, std::less<>> scored;
  // With no round or no player on stage the set stays empty, and every judge shows as not having
  // scored.
  if (!grade_id.empty() && !player_id.empty()) {
    auto logs = store::GradeLog::GetList({{"acid", acid}, {"grade_id", grade_id}, {"player_id", player_id}}, "1", store::kAllScoresLimit);
    LogFailed(logs);
    for (const auto& log : logs.list)
      if (!log.score.empty()) scored.insert(log.judges_id);
  }

  auto judges = store::GradeJudges::GetList({{"acid", acid}}, "1", store::kAllRowsLimit);
  LogFailed(judges);  // the status shows no judges then
  boost::json::array list;
  std::size_t done = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& judge : judges.list) {
      const auto id = std::to_string(judge.id);
      const auto seen = seen_.find(SeenKey(acid, id));
      const bool has_scored = scored.contains(id);
      // Counts listed judges, not score records: a judge with two records counts once, and one no
      // longer listed not at all, so scored cannot exceed total.
      done += has_scored ? 1 : 0;
      // devices is the room's present membership while signed_in is remembered, so a judge whose
      // phone dropped out shows 0 devices and still signed in. last_time is 0 for a judge not seen
      // yet.
      list.push_back(boost::json::object{
          {"judges_id", id},
          {"info", judge.info},
          {"devices", static_cast<std::int64_t>(hub_.Members(show::H5Room(id)))},
          {"signed_in", seen != seen_.end()},
          {"scored", has_scored},
          {"last_time", seen != seen_.end() ? seen->second : 0},
      });
    }
  }
  data["judges"] = std::move(list);
  data["scored"] = static_cast<std::int64_t>(done);
  data["total"] = static_cast<std::int64_t>(judges.list.size());
  // The player on stage's result as every ranking shows it (state, scores still needed), or null.
  data["result"] = nullptr;
  if (!grade_id.empty() && !player_id.empty()) {
    auto result = store::RoundResults::Read({{"acid", acid}, {"grade_id", grade_id}, {"player_id", player_id}});
    if (result) data["result"] = (*result)->PlayerJson(ParseInteger(player_id).value_or(-1));
  }
  return data;
}

void JudgeStatus::Push(const std::string& acid) const {
  auto msg = ws::MakeMessage(BuildSuccess("GradePc", "judgeStatus", "success", Build(acid)));
  hub_.Broadcast(show::PcRoom(acid), msg);
  hub_.Broadcast(show::StatusRoom(acid), msg);
}

}  // namespace grade::live
