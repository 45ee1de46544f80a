// The show's live state: ids keep their kind, a round comes on stage with its scoring state, and a stage
// change is read whole or not at all.
#include "live/show_state.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <atomic>
#include <thread>
#include <vector>

namespace grade::live {
namespace {

TEST(ShowState, IdsKeepTheirKind) {
  ShowState state;
  EXPECT_FALSE(state.LiveAcid());
  EXPECT_FALSE(state.StageOf("12").grade);
  state.SetLiveAcid("12");
  EXPECT_EQ(state.LiveAcid(), "12");
  struct Case {
    StageId id;
    const char* text;
    const char* json;
  };
  for (const auto& c : {Case{std::int64_t{5}, "5", "5"}, Case{std::string("6"), "6", "\"6\""},
                        Case{std::string(), "", "\"\""}}) {
    SCOPED_TRACE(c.text);
    auto stage = state.PutOnStage("12", c.id, c.id);
    EXPECT_EQ(stage.GradeText(), c.text);
    EXPECT_EQ(boost::json::serialize(StageJson(*state.StageOf("12").grade)), c.json);
    EXPECT_EQ(boost::json::serialize(StageJson(*state.StageOf("12").player)), c.json);
  }
  EXPECT_FALSE(state.StageOf("13").grade);  // activities are apart
}

TEST(ShowState, ARoundComesOnStageWithItsScoringState) {
  ShowState state;
  EXPECT_FALSE(state.StepScoring("1", "7"));  // no state: nothing to step
  EXPECT_EQ(state.PutOnStage("1", std::string("7"), std::string("70")).pause, "0");
  // Stepped 0 → 1 → 2 → 0; a round that comes back on stage keeps its state.
  for (const char* next : {"1", "2", "0", "1"}) EXPECT_EQ(state.StepScoring("1", "7"), next);
  EXPECT_EQ(state.PutOnStage("1", std::string("8"), std::string("80")).pause, "0");
  EXPECT_EQ(state.Scoring("1", "7"), "1");
  EXPECT_EQ(state.PutOnStage("1", std::int64_t{7}, std::string("71")).pause, "1");
  state.SetScoring("1", "9", "junk");
  EXPECT_EQ(state.StepScoring("1", "9"), "0");  // anything else starts over
  EXPECT_FALSE(state.Scoring("2", "7"));
}

// A judge's score checks the round, the player and the state it reads against each other: while a big
// screen switches between two rounds, every reader sees one of the two stages whole.
TEST(ShowState, AStageChangeIsReadWhole) {
  ShowState state;
  state.PutOnStage("1", std::string("10"), std::string("100"));
  state.SetScoring("1", "20", "1");
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const auto stage = state.StageOf("1");
        const auto grade = stage.GradeText(), player = stage.PlayerText();
        const bool whole = (grade == "10" && player == "100" && stage.pause == "0") ||
                           (grade == "20" && player == "200" && stage.pause == "1");
        if (!whole) ++torn;
        ++reads;
      }
    });
  }
  for (int i = 0; i < 20000 || reads.load() < 1000; ++i) {
    if (i % 2) state.PutOnStage("1", std::string("10"), std::string("100"));
    else state.PutOnStage("1", std::string("20"), std::string("200"));
    if (i > 2000000) break;  // bounded whatever the scheduler does
  }
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace grade::live
