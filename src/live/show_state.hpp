// The show's live state, shared by every connection of the live endpoint and kept in memory only: the
// activity the judges' terminals serve, and per activity the round and player on stage and each round's
// scoring state. A stage change writes the round, the player and the round's state under one lock and a
// reader takes them as one snapshot, so a judge's score never pairs a new round with the old player.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace grade::live {

// A round or player id as the stage holds it. It keeps its kind: the one a big screen chose is text, the
// one taken from the activity's first round or player is an integer, and clients see the difference
// (JSON string or number).
using StageId = std::variant<std::string, std::int64_t>;

// Text form: an integer in decimal, a text as it is.
std::string StageText(const StageId& id);
// JSON form: a number for an integer, a string for a text.
boost::json::value StageJson(const StageId& id);

// A round's scoring state: "0" not started, "1" open, "2" closed (the protocol's texts).
inline constexpr std::string_view kScoringNotStarted = "0";
inline constexpr std::string_view kScoringOpen = "1";
inline constexpr std::string_view kScoringClosed = "2";

// What one activity's big screens show, read at one moment.
struct Stage {
  std::optional<StageId> grade;      // the round on stage; none before a big screen opened the activity
  std::optional<StageId> player;     // the player on stage, set with the round
  std::optional<std::string> pause;  // the scoring state of the round on stage, when it has one

  std::optional<std::string> GradeText() const;
  std::optional<std::string> PlayerText() const;
};

class ShowState {
 public:
  // The activity the judges' terminals serve (the last one a big screen opened), when one was opened.
  std::optional<std::string> LiveAcid() const;
  void SetLiveAcid(std::string acid);

  Stage StageOf(std::string_view acid) const;
  // Puts a round and a player on stage at once; a round without a scoring state starts "not started".
  // Returns the stage as it now is.
  Stage PutOnStage(std::string_view acid, StageId grade, StageId player);

  // The scoring state of one round of the activity (on stage or not).
  std::optional<std::string> Scoring(std::string_view acid, std::string_view grade_id) const;
  void SetScoring(std::string_view acid, std::string_view grade_id, std::string state);
  // Steps a round's state 0 → 1 → 2 → 0 (anything else starts over at 0) and returns the new one; a round
  // without a state is left without and gets none.
  std::optional<std::string> StepScoring(std::string_view acid, std::string_view grade_id);

 private:
  struct Activity {
    std::optional<StageId> grade;
    std::optional<StageId> player;
    std::map<std::string, std::string, std::less<>> scoring;  // by round id as text
  };
  Stage StageLocked(const Activity& activity) const;

  mutable std::mutex mutex_;
  std::optional<std::string> live_acid_;                          // guarded by mutex_
  std::map<std::string, Activity, std::less<>> activities_;       // guarded by mutex_
};

}  // namespace grade::live
