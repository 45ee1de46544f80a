// Activities: time-state and name filters, the recycle bin, the judge count.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.hpp"
#include "store/active.hpp"
#include "store/grade_judges.hpp"

namespace grade::store {
namespace {

using test::TempDatabase;

// Sorted, so that a comparison does not depend on the order of the list; a row listed twice still
// shows.
std::vector<std::string> Names(const ListResult<Active>& result) {
  std::vector<std::string> names;
  for (const auto& active : result.list) names.push_back(active.active_name);
  std::sort(names.begin(), names.end());
  return names;
}

// Both ends are exclusive: an activity that begins or ends on the current second is neither
// future, running nor past, and appears only when no state is asked for.
TEST(Active, TimeStateFilterIsStrictAtTheSecond) {
  // The activities sit on the current second; a run that crosses a second boundary is tried again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A new database for each attempt, or the rows of an abandoned one would be listed as well.
    TempDatabase db;
    const auto now = Now();
    // Begin and end are offsets in seconds from now. ASSERT_ leaves only the lambda.
    auto add = [&](const char* name, std::int64_t begin, std::int64_t end) {
      ASSERT_TRUE(Active::Create({{"active_name", name},
                                  {"customer_id", "1"},
                                  {"begin_time", std::to_string(now + begin)},
                                  {"end_time", std::to_string(now + end)}}));
    };
    add("begins now", 0, 100);
    add("ends now", -100, 0);
    add("future", 1, 100);
    // The narrowest span that still counts as running: now lies strictly between its ends.
    add("running", -1, 1);
    add("past", -100, -1);
    struct Case {
      Value state;
      std::vector<std::string> names;
    };
    // In sorted order, as Names returns them.
    const std::vector<std::string> all{"begins now", "ends now", "future", "past", "running"};
    const Case cases[] = {
        {"0", {"future"}},
        {"1", {"running"}},
        {"2", {"past"}},
        {"3", all},
        {"", all},
        {1, all},  // not text: no time filter
        {nullptr, all},
    };
    std::vector<std::vector<std::string>> got;
    // All the queries run before the clock is looked at again, and the results are judged only
    // afterwards, so an attempt that crossed a second reports no false failure.
    for (const auto& c : cases) got.push_back(Names(Active::GetList(c.state, "", "-1", "1")));
    if (Now() != now) continue;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE("state " + cases[i].state.AsText());
      EXPECT_EQ(got[i], cases[i].names);
    }
    return;
  }
  FAIL() << "the clock moved on in every attempt";
}

TEST(Active, NameFilterIsBoundLikePattern) {
  TempDatabase db;
  for (const char* name : {"100% Pure", "a_b", "axb", R"(O'Brien "x")"}) {
    ASSERT_TRUE(Active::Create({{"active_name", name}, {"customer_id", "1"}}));
  }
  // Another customer's activity is never listed.
  ASSERT_TRUE(Active::Create({{"active_name", "axb other"}, {"customer_id", "2"}}));
  struct Case {
    const char* name;
    std::vector<std::string> names;
  };
  // The last name would match every row if it were pasted into the SQL; as a bound value it is
  // text that no activity name contains.
  const Case cases[] = {
      {"pure", {"100% Pure"}},                     // ASCII case is ignored
      {"a_b", {"a_b", "axb"}},                     // "_" is a wildcard
      {"%", {"100% Pure", R"(O'Brien "x")", "a_b", "axb"}},  // and so is "%"
      {R"(O'Brien "x")", {R"(O'Brien "x")"}},      // quotes are plain text
      {"' OR 1=1 --", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = Active::GetList("", c.name, "10", "1");
    EXPECT_EQ(Names(result), c.names);
    EXPECT_EQ(result.count, static_cast<std::int64_t>(c.names.size()));
  }
}

// Ids follow the order of creation in the fresh database, so "A" is 1 and "B" is 2 throughout.
TEST(Active, RecycleBinAndJudgeCount) {
  TempDatabase db;
  ASSERT_TRUE(Active::Create({{"active_name", "A"}, {"customer_id", "1"}, {"update_time", 5}, {"status", "0"}}));
  ASSERT_TRUE(Active::Create({{"active_name", "B"}, {"customer_id", "1"}}));
  // Create was given status "0", yet the new activity is live; an image that was not given is
  // stored as empty text.
  EXPECT_EQ(db.Text("SELECT status FROM kt_active WHERE id = 1"), "1");
  EXPECT_EQ(db.Text("SELECT img FROM kt_active WHERE id = 1"), "");
  // The third judge is deleted again, which is why the counts below are 2.
  for (const char* info : {"j1", "j2", "j3"}) ASSERT_TRUE(GradeJudges::Create({{"acid", "1"}, {"info", info}}));
  ASSERT_TRUE(GradeJudges::Del({{"id", 3}}));

  auto listed = Active::GetList("", "", "10", "1");
  ASSERT_EQ(listed.list.size(), 2u);
  EXPECT_EQ(listed.list[0].id, "2");  // newest first
  EXPECT_EQ(listed.list[1].judges_num, "2");
  EXPECT_EQ(listed.list[1].active_no, "1");

  // Zeroed so that any later stamp would show.
  db.Exec("UPDATE kt_active SET update_time = 0");
  ASSERT_TRUE(Active::Del({{"id", "1"}}));
  // Deleting an activity that is already in the bin succeeds and changes nothing.
  ASSERT_TRUE(Active::Del({{"id", "1"}}));
  EXPECT_EQ(Names(Active::GetList("", "", "10", "1")), std::vector<std::string>{"B"});
  auto recycled = Active::GetRecycle("10", "1");
  EXPECT_EQ(Names(recycled), std::vector<std::string>{"A"});
  EXPECT_EQ(recycled.count, 1);

  // Found whatever the status, with its live judges counted.
  auto found = Active::GetActive("1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->status, "0");
  EXPECT_EQ(found->judges_num, "2");
  EXPECT_EQ(found->active_no, "1");

  ASSERT_TRUE(Active::PopRecycle("1"));
  // Activity 2 was never in the bin; restoring it is no error either.
  ASSERT_TRUE(Active::PopRecycle("2"));
  EXPECT_EQ(Active::GetList("", "", "10", "1").count, 2);
  EXPECT_EQ(db.Int("SELECT update_time FROM kt_active WHERE id = 1"), 0);  // the bin never stamps

  ASSERT_TRUE(Active::UploadImg({{"id", "1"}}, {{"img", "/upload/a.png"}}));
  EXPECT_EQ(db.Text("SELECT img FROM kt_active WHERE id = 1"), "/upload/a.png");
  EXPECT_EQ(db.Int("SELECT update_time FROM kt_active WHERE id = 1"), 0);
  // Without an img value the stored image is cleared, not kept.
  ASSERT_TRUE(Active::UploadImg({{"id", "1"}}, {}));
  EXPECT_EQ(db.Text("SELECT img FROM kt_active WHERE id = 1"), "");

  // judges_num comes along from the listing; passing it must not make the update fail.
  ASSERT_TRUE(Active::UpdateActive({{"id", "1"}}, {{"active_name", "A2"}, {"judges_num", "9"}}));
  EXPECT_EQ(db.Text("SELECT active_name FROM kt_active WHERE id = 1"), "A2");
  // Unlike the calls before, this one stamps. Now() is read after the update, so a second may have
  // passed.
  EXPECT_GE(db.Int("SELECT update_time FROM kt_active WHERE id = 1"), Now() - 1);

  // An unknown id is an error with a message, not an empty activity.
  auto missing = Active::GetActive("99");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "record not found");
}

}  // namespace
}  // namespace grade::store
