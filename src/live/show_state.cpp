/*
 * Keeps the live activity id and a map of per-activity stage and scoring entries behind one mutex,
 * and hands out copies, so callers hold no reference into the maps once the lock is released. The
 * two writers PutOnStage and SetScoring create a missing activity entry, while lookups and
 * StepScoring answer empty for an unknown one. Scoring is keyed by the round id's text, so the
 * integer 7 and the text "7" share one state although the stage keeps their kinds apart.
 */
#include "live/show_state.hpp"

namespace grade::live {

std::string StageText(const StageId& id) {
  if (const auto* number = std::get_if<std::int64_t>(&id)) return std::to_string(*number);
  return std::get<std::string>(id);
}

boost::json::value StageJson(const StageId& id) {
  if (const auto* number = std::get_if<std::int64_t>(&id)) return *number;
  return boost::json::string(std::get<std::string>(id));
}

std::optional<std::string> Stage::GradeText() const {
  if (!grade) return std::nullopt;
  return StageText(*grade);
}

std::optional<std::string> Stage::PlayerText() const {
  if (!player) return std::nullopt;
  return StageText(*player);
}

std::optional<std::string> ShowState::LiveAcid() const {
  std::lock_guard lock(mutex_);
  return live_acid_;
}

void ShowState::SetLiveAcid(std::string acid) {
  std::lock_guard lock(mutex_);
  live_acid_ = std::move(acid);
}

// The caller holds mutex_. It is not recursive, so this must not call the public methods, which
// lock it again.
Stage ShowState::StageLocked(const Activity& activity) const {
  Stage stage{activity.grade, activity.player, std::nullopt};
  if (activity.grade) {
    if (auto it = activity.scoring.find(StageText(*activity.grade)); it != activity.scoring.end()) stage.pause = it->second;
  }
  return stage;
}

Stage ShowState::StageOf(std::string_view acid) const {
  std::lock_guard lock(mutex_);
  auto it = activities_.find(acid);
  if (it == activities_.end()) return {};
  return StageLocked(it->second);
}

Stage ShowState::PutOnStage(std::string_view acid, StageId grade, StageId player) {
  std::lock_guard lock(mutex_);
  auto it = activities_.find(acid);
  if (it == activities_.end()) it = activities_.emplace(std::string(acid), Activity{}).first;
  auto& activity = it->second;
  // An existing state stays: a round at "2" that returns to the stage is still closed. This has to
  // come before the move below, which empties grade.
  activity.scoring.try_emplace(StageText(grade), kScoringNotStarted);
  activity.grade = std::move(grade);
  activity.player = std::move(player);
  // Built under the same lock, so the caller gets the stage it has just set and not that of a
  // concurrent call.
  return StageLocked(activity);
}

std::optional<std::string> ShowState::Scoring(std::string_view acid, std::string_view grade_id) const {
  std::lock_guard lock(mutex_);
  auto it = activities_.find(acid);
  if (it == activities_.end()) return std::nullopt;
  auto state = it->second.scoring.find(grade_id);
  if (state == it->second.scoring.end()) return std::nullopt;
  return state->second;
}

void ShowState::SetScoring(std::string_view acid, std::string_view grade_id, std::string state) {
  std::lock_guard lock(mutex_);
  auto it = activities_.find(acid);
  if (it == activities_.end()) it = activities_.emplace(std::string(acid), Activity{}).first;
  // The text is stored unchecked.
  it->second.scoring.insert_or_assign(std::string(grade_id), std::move(state));
}

// Reading and writing under one lock makes two simultaneous calls count as two steps, "0" to "2",
// where separate locks could let both read "0".
std::optional<std::string> ShowState::StepScoring(std::string_view acid, std::string_view grade_id) {
  std::lock_guard lock(mutex_);
  auto it = activities_.find(acid);
  if (it == activities_.end()) return std::nullopt;
  auto state = it->second.scoring.find(grade_id);
  if (state == it->second.scoring.end()) return std::nullopt;
  // The default doubles as the wrap-around from closed, which therefore has no branch of its own.
  std::string_view next = kScoringNotStarted;
  if (state->second == kScoringNotStarted) next = kScoringOpen;
  else if (state->second == kScoringOpen) next = kScoringClosed;
  state->second = std::string(next);
  return state->second;
}

}  // namespace grade::live
