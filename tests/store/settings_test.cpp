// Per-activity settings and appearance rows, the installation's switches and uploads.
#include <gtest/gtest.h>

#include <boost/json/value_from.hpp>

#include <barrier>
#include <functional>
#include <thread>

#include "fixture.hpp"
#include "store/client_setting.hpp"
#include "store/grade_player_info.hpp"
#include "store/grade_setting.hpp"
#include "store/grade_skin_h5.hpp"
#include "store/grade_skin_h5_rank.hpp"
#include "store/grade_skin_pc.hpp"
#include "store/grade_skin_pc_rank.hpp"
#include "store/upload.hpp"

namespace grade::store {
namespace {

using test::TempDatabase;
using Expected = std::vector<std::pair<std::string, std::string>>;

// Every text column of a record against its expected value (id and times aside).
template <class R>
void ExpectColumns(const R& record, const Expected& expected) {
  // Works for any record type that Boost.JSON can convert to an object, so one helper serves the
  // settings, skin and client records alike. Column names in the expected lists are therefore the
  // JSON keys exactly as the record spells them.
  auto json = boost::json::value_from(record).as_object();
  std::size_t texts = 0;
  for (const auto& [key, value] : json) {
    if (!value.is_string()) continue;
    // Only string values are counted; numbers such as the id and the times are skipped above, so
    // callers leave them out of their lists.
    ++texts;
    auto it = std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.first == key; });
    // A fatal failure here returns from this helper only, not from the test that called it, so the
    // caller carries on with its next check.
    ASSERT_NE(it, expected.end()) << "unexpected column " << key;
    EXPECT_EQ(value.as_string(), it->second) << key;
  }
  // The loop catches a column the list lacks; this count catches the reverse, a listed column the
  // record lacks. It relies on each name being listed once.
  EXPECT_EQ(texts, expected.size());
}

// Reads settings nobody has stored yet, then edits them through both edit calls and checks what
// each leaves in the row.
TEST(GradeSetting, DefaultsAndEdits) {
  TempDatabase db;
  auto setting = GradeSetting::Detail("4");
  ASSERT_TRUE(setting);
  ExpectColumns(*setting, {{"acid", "4"},          {"symbol", ""},       {"score_rule", "0"},     {"judges_rate", "50.00"},
                           {"viewer_rate", "50.00"}, {"round_num", "2"},   {"on_auto_score", "0"}, {"mode", "1"},
                           {"max_score", "100.00"}, {"min_score", "80.00"}, {"on_update_score", "0"},
                           {"on_auto_grade", "0"},  {"pc", ""},          {"h5", ""},           {"trim_count", "1"}});
  EXPECT_GT(setting->create_time, 0);
  auto again = GradeSetting::Detail(4);  // an integer id finds the same row
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, setting->id);

  // Plants a recognisable old time, so the last check can tell whether the edits below touched
  // update_time.
  db.Exec("UPDATE kt_ev_grade_setting SET update_time = 3");
  // "junk" is not among the columns checked above, and the edit must succeed regardless: unknown
  // keys are ignored rather than refused.
  ASSERT_TRUE(GradeSetting::Edit({{"acid", "4"}}, {{"round_num", "1"}, {"junk", "x"}}));
  ASSERT_TRUE(GradeSetting::EditDiyCss({{"acid", "4"}}, {{"pc", "body{}"}, {"h5", "div{}"}}));
  auto edited = GradeSetting::Detail("4");
  EXPECT_EQ(edited->round_num, "1");
  EXPECT_EQ(edited->pc, "body{}");
  EXPECT_EQ(edited->h5, "div{}");
  // Neither edit call stamps the row: the planted 3 survives both. The H5 skin's Edit behaves
  // differently, as the appearance test below shows.
  EXPECT_EQ(edited->update_time, 3);
}

// Each of the four looks has its own table and its own defaults, and a bare Detail on an unknown
// activity must yield a complete row. Changing any default text in a store class means changing it
// here too.
TEST(Appearance, Defaults) {
  TempDatabase db;
  auto h5 = GradeSkinH5::Detail("1");
  ASSERT_TRUE(h5);
  ExpectColumns(*h5, {{"acid", "1"}, {"bg_horizontal", ""}, {"bg_vertical", ""},
                      {"player_title_size", "12"}, {"player_title_color", "#1869ff"}, {"player_title_weight", "normal"},
                      {"player_content_size", "14"}, {"player_content_color", "#000"}, {"player_content_weight", "normal"},
                      {"tips_size", "10"}, {"tips_color", "#fff"}, {"tips_weight", "normal"},
                      {"item_size", "14"}, {"item_color", "#fff"}, {"item_weight", "normal"},
                      {"button_font_size", "18"}, {"button_font_color", "#fff"}, {"button_font_weight", "normal"},
                      {"button_with", "315"}, {"button_color", "#FF9631"},
                      {"rank_size", "12"}, {"rank_color", "#fff"}, {"rank_weight", "normal"}});
  auto h5_rank = GradeSkinH5Rank::Detail("1");
  ASSERT_TRUE(h5_rank);
  ExpectColumns(*h5_rank, {{"acid", "1"}, {"bg_horizontal", ""}, {"bg_vertical", ""},
                           {"rank_size", "38"}, {"rank_color", "#F7BF7D"}, {"rank_weight", "bold"},
                           {"title_size", "12"}, {"title_color", "#000"}, {"title_weight", "normal"},
                           {"player_size", "10"}, {"player_color", "#000"}, {"player_weight", "normal"},
                           {"score_size", "18"}, {"score_color", "#ff3030"}, {"score_weight", "bold"},
                           {"sort_size", "15"}, {"sort_color", "#000"}, {"sort_weight", "bold"}});
  auto pc = GradeSkinPc::Detail("1");
  ASSERT_TRUE(pc);
  // The two PC looks have no bg_vertical column, unlike the H5 ones; listing it here would make
  // the helper's column count fail.
  ExpectColumns(*pc, {{"acid", "1"}, {"bg_horizontal", ""},
                      {"player_title_size", "24"}, {"player_title_color", "#fff"}, {"player_title_weight", "normal"},
                      {"player_content_size", "24"}, {"player_content_color", "#fff"}, {"player_content_weight", "normal"},
                      {"score_size", "30"}, {"score_color", "#fff"}, {"score_weight", "bold"},
                      {"total_size", "120"}, {"total_color", "#ffee32"}, {"total_weight", "bold"},
                      {"group_title_size", "38"}, {"group_title_color", "#000"}, {"group_title_weight", "normal"},
                      {"group_score_size", "38"}, {"group_score_color", "#f00"}, {"group_score_weight", "normal"},
                      {"judges_name_size", "20"}, {"judges_name_color", "#fff"}, {"judges_name_weight", "bold"},
                      {"judges_score_size", "35"}, {"judges_score_color", "#ff5400"}, {"judges_score_weight", "bold"},
                      {"maxmin_title_size", "30"}, {"maxmin_title_color", "#fff"}, {"maxmin_title_weight", "normal"},
                      {"maxmin_score_size", "48"}, {"maxmin_score_color", "#ffee32"}, {"maxmin_score_weight", "bold"}});
  auto pc_rank = GradeSkinPcRank::Detail("1");
  ASSERT_TRUE(pc_rank);
  ExpectColumns(*pc_rank, {{"acid", "1"}, {"bg_horizontal", ""},
                           {"rank_size", "50"}, {"rank_color", "#FFE0A9"}, {"rank_weight", "bold"},
                           {"title_size", "24"}, {"title_color", "#fff"}, {"title_weight", "normal"},
                           {"player_size", "24"}, {"player_color", "#fff"}, {"player_weight", "normal"},
                           {"score_size", "36"}, {"score_color", "#ffee32"}, {"score_weight", "bold"},
                           {"sort_size", "30"}, {"sort_color", "#ffee32"}, {"sort_weight", "normal"}});
  // Created once: later reads find the same rows.
  EXPECT_EQ(GradeSkinPc::Detail("1")->id, pc->id);
  // Two reads of activity 1 have happened by now, so a count of 2 would mean the second read
  // inserted instead of finding.
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_skin_pc"), 1);
}

TEST(Appearance, CreateAndEdit) {
  TempDatabase db;
  auto h5 = GradeSkinH5::Create({{"acid", "2"}, {"bg_vertical", "/v.png"}, {"bg_horizontal", "/h.png"}});
  ASSERT_TRUE(h5);
  // GradeSkinH5::Create does not take bg_vertical from its input, though it takes bg_horizontal;
  // the H5 rank look below does keep it. Edit is the call that stores it for this table.
  EXPECT_EQ(h5->bg_vertical, "");
  EXPECT_EQ(h5->bg_horizontal, "/h.png");
  auto h5_rank = GradeSkinH5Rank::Create({{"acid", "2"}, {"bg_vertical", "/v.png"}});
  EXPECT_EQ(h5_rank->bg_vertical, "/v.png");
  auto pc = GradeSkinPc::Create({{"acid", "2"}, {"total_size", "99"}});
  ASSERT_TRUE(pc);
  // A value passed to Create replaces just that default: total_size becomes 99 while its colour
  // and the other sizes keep theirs.
  EXPECT_EQ(pc->total_size, "99");
  EXPECT_EQ(pc->total_color, "#ffee32");
  EXPECT_EQ(pc->score_size, "30");

  db.Exec("UPDATE kt_ev_grade_skin_h5 SET update_time = 3");
  ASSERT_TRUE(GradeSkinH5::Edit({{"acid", "2"}}, {{"bg_vertical", "/v2.png"}}));
  auto edited = GradeSkinH5::Detail("2");
  EXPECT_EQ(edited->bg_vertical, "/v2.png");
  // The lower bound leaves one second for the clock to tick between the edit and this check:
  // edited at 1000 and checked at 1001, 1000 >= 1000 still holds. The planted 3 would fail it.
  EXPECT_GE(edited->update_time, Now() - 1);
  auto list = GradeSkinH5::GetList({{"acid", "2"}});
  EXPECT_EQ(list.count, 1);
}

// These switches belong to the whole installation, so Detail takes no key and repeated calls must
// settle on a single row.
TEST(ClientSetting, CreatedOnceWithDefaults) {
  TempDatabase db;
  auto setting = ClientSetting::Detail();
  ASSERT_TRUE(setting);
  ExpectColumns(*setting, {{"client_name_on", "1"}, {"netstatus_on", "1"}, {"backbutton_on", "1"},
                           {"backbutton_border_on", "1"}, {"backbutton_color", ""}, {"refreshbutton_on", "1"},
                           {"refreshbutton_border_on", "1"}, {"refreshbutton_color", ""}});
  EXPECT_EQ(ClientSetting::Detail()->id, setting->id);
  // With no activity to select by, the edit addresses the row by the id that Detail returned.
  ASSERT_TRUE(ClientSetting::Edit({{"id", setting->id}}, {{"backbutton_color", "#000"}}));
  EXPECT_EQ(ClientSetting::Detail()->backbutton_color, "#000");
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_client_setting"), 1);
}

// Every terminal that opens an activity reads its settings, looks and captions, and the first read makes
// the row: judges signing in at once, each on its own connection, must make one row between them, and
// all read that row.
TEST(DetailOrCreate, TerminalsOpeningAtOnceMakeOneRow) {
  TempDatabase db;
  using FirstRead = std::function<DbResult<std::int64_t>(const std::string& key)>;
  // Each Detail returns a different record type; this reduces them all to an id or an error, so
  // they fit the one FirstRead signature in the table below.
  auto id = [](auto found) -> DbResult<std::int64_t> {
    if (!found) return found.error();
    return found->id;
  };
  // Each entry holds a table, the SQL expression that identifies its rows, and the read that
  // creates them. For the client settings the expression is a constant, so its distinct count is 1
  // and the final check demands exactly one row. Captions vary by round, with the activity fixed
  // at 1.
  const std::vector<std::tuple<std::string, std::string, FirstRead>> reads{
      {"kt_ev_grade_setting", "acid", [&](const std::string& key) { return id(GradeSetting::Detail(key)); }},
      {"kt_ev_grade_player_info", "grade_id",
       [&](const std::string& key) { return id(GradePlayerInfo::Detail(key, "1")); }},
      {"kt_ev_grade_skin_pc", "acid", [&](const std::string& key) { return id(GradeSkinPc::Detail(key)); }},
      {"kt_ev_grade_skin_pc_rank", "acid", [&](const std::string& key) { return id(GradeSkinPcRank::Detail(key)); }},
      {"kt_ev_grade_skin_h5", "acid", [&](const std::string& key) { return id(GradeSkinH5::Detail(key)); }},
      {"kt_ev_grade_skin_h5_rank", "acid", [&](const std::string& key) { return id(GradeSkinH5Rank::Detail(key)); }},
      {"kt_ev_client_setting", "'installation'", [&](const std::string&) { return id(ClientSetting::Detail()); }},
  };
  constexpr int kJudges = 6;
  constexpr int kActivities = 12;  // a race is likelier caught over several fresh keys
  std::vector<std::vector<std::int64_t>> seen(kJudges);
  // Every thread arrives once per read, 12 activities times 7 tables = 84 times. All must make the
  // same number of arrivals, or the remaining threads would wait forever; that is why a failed
  // read is recorded and the loop goes on.
  std::barrier start(kJudges);
  std::vector<std::thread> judges;
  for (int judge = 0; judge < kJudges; ++judge) {
    // The judge number is copied because the loop variable changes while the threads run. The rest
    // is captured by reference, which holds because the threads are joined before those locals go
    // away.
    judges.emplace_back([&, judge] {
      (void)CurrentConnection();  // open this thread's connection before the race starts
      for (int activity = 1; activity <= kActivities; ++activity) {
        for (const auto& [table, key, read] : reads) {
          // Releases all six threads together for the same table and key, then resets itself for
          // the next read, so every read is a fresh race for the first insert.
          start.arrive_and_wait();
          auto found = read(std::to_string(activity));
          // No lock is needed: the outer vector was sized beforehand and each thread appends only
          // to its own inner one. Pushing -1 on failure keeps positions aligned between judges.
          seen[judge].push_back(found ? *found : -1);
        }
      }
    });
  }
  for (auto& judge : judges) judge.join();
  // Position n is the same table and key for every judge, so equal vectors mean that all of them
  // were given the same row each time.
  for (int judge = 1; judge < kJudges; ++judge) EXPECT_EQ(seen[judge], seen[0]) << "judge " << judge;
  // Needed beside the comparison above, since reads that failed alike for every judge would
  // compare equal. Checking the first judge is enough once the others match.
  EXPECT_EQ(std::count(seen[0].begin(), seen[0].end(), -1), 0);
  for (const auto& [table, key, read] : reads) {
    // Rows equal distinct keys only when no key has two rows: 12 rows over 12 activities pass,
    // while one duplicate gives 13 against 12.
    EXPECT_EQ(db.Int("SELECT count(*) FROM " + table), db.Int("SELECT count(DISTINCT " + key + ") FROM " + table))
        << table;
  }
  // The comparison above would also hold for an empty table, so this pins the actual number of
  // rows.
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_setting"), kActivities);
}

// The schema holds one live row per key whoever writes it; a retired twin may stay.
TEST(DetailOrCreate, TheSchemaRefusesASecondLiveRow) {
  TempDatabase db;
  ASSERT_TRUE(GradeSetting::Detail("4"));
  // Ini tries to make a row even though a live one exists, where Detail would have found it; the
  // refusal has to come back as an error.
  auto twin = GradeSetting::Ini("4");
  EXPECT_FALSE(twin);
  ASSERT_TRUE(GradeSetting::Del({{"acid", "4"}}));
  auto fresh = GradeSetting::Detail("4");
  ASSERT_TRUE(fresh);
  // Del only marks the row with a delete_time, so the retired row still counts here and the new
  // one makes two.
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_setting WHERE acid = '4'"), 2);
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_setting WHERE acid = '4' AND delete_time IS NULL"), 1);
}

// Ids follow creation order in the fresh table, so c.png is 3 and comes first.
TEST(Upload, ListsNewestFirst) {
  TempDatabase db;
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    ASSERT_TRUE(Upload::Create({{"name", name}, {"path", std::string("/upload/") + name}, {"type", "image"}}));
  }
  // Removing the middle upload shows that a deleted row leaves both the page and the count.
  ASSERT_TRUE(Upload::Del({{"id", "2"}}));
  auto page = Upload::GetList({}, "1", "10");
  ASSERT_EQ(page.list.size(), 2u);
  EXPECT_EQ(page.list[0].id, "3");
  EXPECT_EQ(page.list[0].path, "/upload/c.png");
  EXPECT_EQ(page.count, 2);
  // An empty limit: no rows, the count, and no error (the count's error is the one reported).
  auto bad = Upload::GetList({}, "1", "");
  EXPECT_TRUE(bad.list.empty());
  EXPECT_EQ(bad.count, 2);
  EXPECT_FALSE(bad.error.has_value());
}

}  // namespace
}  // namespace grade::store
