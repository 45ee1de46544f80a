// The conventions every record type shares: column mapping, JSON form, maps, paging, soft deletion.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <boost/mp11/list.hpp>

#include <algorithm>
#include <functional>

#include "store/store.hpp"
#include "fixture.hpp"

namespace grade::store {
namespace {

using test::TempDatabase;

using AllRecords = boost::mp11::mp_list<Active, ClientSetting, Grade, GradeItem, GradeJudges, GradeLog, GradeLogItem,
                                        GradePlayer, GradePlayerInfo, GradeSetting, GradeSkinH5, GradeSkinH5Rank,
                                        GradeSkinPc, GradeSkinPcRank, Upload>;

TEST(Table, RecordsMapEveryColumnInTableOrder) {
  TempDatabase db;
  boost::mp11::mp_for_each<AllRecords>([&](auto record) {
    using R = decltype(record);
    SCOPED_TRACE(std::string(R::TableName()));
    std::vector<std::string> table;
    Statement st(**GradeDB()->Conn(), "SELECT name FROM pragma_table_info(?) ORDER BY cid");
    st.Bind(1, R::TableName());
    while (st.Step() == SQLITE_ROW) table.push_back(st.Text(0));
    if (R::TableName() == "kt_ev_grade_setting") {
      // The audience switches stay out of the record on purpose: every message that carries the settings
      // stays as it was; they are read and written on their own.
      EXPECT_EQ(std::erase_if(table, [](const std::string& c) { return c == "audience_vote" || c == "audience_qr"; }), 2u);
      // So does the performance timer's time, read and written by the timer alone.
      EXPECT_EQ(std::erase(table, "timer_seconds"), 1u);
      // The trimmed rule's N, a later step's column, follows the style sheets in the record.
      EXPECT_EQ(std::erase(table, "trim_count"), 1u);
      // The start-up adds pc and h5 after the template's columns; the record keeps them before the times.
      std::rotate(table.end() - 5, table.end() - 2, table.end());
      table.insert(std::find(table.begin(), table.end(), "h5") + 1, "trim_count");
    }
    // A judge's private key stays out of the record on purpose: no listing, push or export can carry it.
    if (R::TableName() == "kt_ev_grade_judges") {
      EXPECT_EQ(table.back(), "judge_key");
      table.pop_back();
    }
    EXPECT_EQ(Table<R>::Columns(), table);
  });
}

TEST(Table, JsonFormFollowsFieldOrderWithNullDeleteTime) {
  TempDatabase db;
  auto item = GradeLogItem::Create({{"acid", "1"}, {"item_id", "7"}, {"score", "9.5"}});
  ASSERT_TRUE(item);
  auto loaded = GradeLogItem::Detail(item->id);
  ASSERT_TRUE(loaded);
  auto json = boost::json::value_from(*loaded);
  std::vector<std::string> keys;
  for (const auto& member : json.as_object()) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "acid", "item_name", "max_score", "min_score", "item_id",
                                            "grade_log_id", "grade_id", "player_id", "judges_id", "score",
                                            "create_time", "update_time", "delete_time"}));
  EXPECT_TRUE(json.at("delete_time").is_null());
  EXPECT_TRUE(json.at("id").is_int64());
  EXPECT_EQ(json.at("score"), "9.5");

  auto active = boost::json::value_from(Active{});
  EXPECT_EQ(boost::json::serialize(active),
            R"({"id":"","active_name":"","customer_id":"","begin_time":"","end_time":"","status":"","img":"",)"
            R"("judges_num":"","active_no":"","create_time":0,"update_time":0,"delete_time":null})");
}

TEST(Table, Paging) {
  TempDatabase db;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(GradeLog::Create({{"acid", "1"}, {"judges_id", std::to_string(i)}, {"score", std::to_string(80 + i)}}));
  struct Case {
    const char* page;
    const char* limit;
    std::vector<std::int64_t> ids;
    bool fails;
  };
  const Case cases[] = {
      {"1", "2", {1, 2}, false},
      {"2", "2", {3, 4}, false},
      {"3", "2", {5}, false},
      {"4", "2", {}, false},
      {"+2", "2", {3, 4}, false},
      {"0", "2", {1, 2}, false},     // page 0 is the first page
      {"", "2", {1, 2}, false},      // so is an empty page
      {"x", "2", {1, 2}, false},     // and one that is no number
      {"-3", "2", {1, 2}, false},    // a negative offset means none
      {"1", "-1", {1, 2, 3, 4, 5}, false},  // a negative limit means no limit
      {"3", "-1", {1, 2, 3, 4, 5}, false},
      {"1", "0", {}, false},
      {"99999999999999999999", "2", {1, 2}, false},  // too large to be an integer: 0
      {"9223372036854775807", "10", {}, false},      // the offset saturates instead of wrapping
      {"1", "", {}, true},
      {"1", "abc", {}, true},
      {"1", "2.5", {}, true},
      {"1", " 2", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("page '") + c.page + "' limit '" + c.limit + "'");
    auto result = GradeLog::GetList({{"acid", "1"}}, c.page, c.limit);
    std::vector<std::int64_t> ids;
    for (const auto& log : result.list) ids.push_back(log.id);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(result.error.has_value(), c.fails);
    EXPECT_EQ(result.count, 5);  // computed whatever the paging
  }
}

TEST(Table, SoftDeletion) {
  TempDatabase db;
  auto judge = GradeJudges::Create({{"acid", "1"}, {"info", "A"}});
  ASSERT_TRUE(judge);
  ASSERT_TRUE(GradeJudges::Create({{"acid", "1"}, {"info", "B"}}));
  ASSERT_TRUE(Table<GradeJudges>::Del({{"id", judge->id}}));
  const auto deleted_at = db.Int("SELECT delete_time FROM kt_ev_grade_judges WHERE id = 1");
  EXPECT_GT(deleted_at, 0);

  auto detail = GradeJudges::Detail(judge->id);
  ASSERT_FALSE(detail);
  EXPECT_EQ(detail.error().message, "record not found");
  EXPECT_TRUE(IsNotFound(detail.error()));

  // A second delete and an edit of the deleted row succeed and change nothing.
  db.Exec("UPDATE kt_ev_grade_judges SET delete_time = 7 WHERE id = 1");
  EXPECT_TRUE(Table<GradeJudges>::Del({{"id", judge->id}}));
  EXPECT_TRUE(GradeJudges::Edit({{"id", judge->id}}, {{"info", "changed"}}));
  EXPECT_EQ(db.Int("SELECT delete_time FROM kt_ev_grade_judges WHERE id = 1"), 7);
  EXPECT_EQ(db.Text("SELECT info FROM kt_ev_grade_judges WHERE id = 1"), "A");

  auto list = GradeJudges::GetList({{"acid", "1"}}, "1", "10");
  ASSERT_EQ(list.list.size(), 1u);
  EXPECT_EQ(list.list[0].info, "B");
  EXPECT_EQ(list.count, 1);
}

TEST(Table, ValueAndConditionMaps) {
  TempDatabase db;
  ASSERT_TRUE(Grade::Create({{"acid", "1"}, {"name", "R1"}, {"sort", "1"}, {"bogus", "x"}}));
  db.Exec("UPDATE kt_ev_grade SET update_time = 0");

  // Keys that name no column are dropped; update_time is still stamped.
  EXPECT_TRUE(Grade::Edit({{"id", 1}}, {{"nope", "x"}}));
  EXPECT_GE(db.Int("SELECT update_time FROM kt_ev_grade WHERE id = 1"), Now() - 1);
  EXPECT_EQ(db.Text("SELECT name FROM kt_ev_grade WHERE id = 1"), "R1");

  // Values are bound, never spliced: quotes are ordinary text.
  const std::string odd = "x' OR '1'='1";
  EXPECT_TRUE(Grade::Edit({{"id", "1"}}, {{"name", odd}}));
  EXPECT_EQ(Grade::Detail(1)->name, odd);
  EXPECT_EQ(Grade::GetList({{"name", "x"}}, "1", "10").count, 0);

  // A null condition tests IS NULL; an unknown condition column is refused, not spliced.
  EXPECT_EQ(Grade::GetList({{"delete_time", nullptr}}, "1", "10").count, 1);
  auto unknown = Grade::GetList({{"name = name OR 1", "1"}}, "1", "10");
  EXPECT_TRUE(unknown.error.has_value());

  // The last matching live row wins on a single lookup.
  ASSERT_TRUE(GradeLog::Create({{"acid", "9"}, {"score", "1"}, {"judges_id", "1"}, {"player_id", "1"}}));
  ASSERT_TRUE(GradeLog::Create({{"acid", "9"}, {"score", "2"}, {"judges_id", "2"}, {"player_id", "1"}}));
  EXPECT_EQ(GradeLog::DetailByCon({{"acid", "9"}})->score, "2");
  auto none = GradeLog::DetailByCon({{"acid", "10"}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "record not found");
}

TEST(Table, EveryOperationFailsWithoutDatabase) {
  SetGradeDB(nullptr);
  const std::vector<std::pair<const char*, std::function<bool()>>> operations = {
      {"Active::GetList", [] { return Active::GetList("1", "", "10", "1").error.has_value(); }},
      {"Active::GetRecycle", [] { return Active::GetRecycle("10", "1").error.has_value(); }},
      {"Active::PopRecycle", [] { return !Active::PopRecycle("1"); }},
      {"Active::GetActive", [] { return !Active::GetActive("1"); }},
      {"Active::Create", [] { return !Active::Create({{"active_name", "x"}}); }},
      {"Active::UpdateActive", [] { return !Active::UpdateActive({{"id", "1"}}, {{"img", "x"}}); }},
      {"Active::Del", [] { return !Active::Del({{"id", "1"}}); }},
      {"Active::UploadImg", [] { return !Active::UploadImg({{"id", "1"}}, {{"img", "x"}}); }},
      {"Grade::Create", [] { return !Grade::Create({{"acid", "1"}}); }},
      {"Grade::GetList", [] { return Grade::GetList({{"acid", "1"}}, "1", "10").error.has_value(); }},
      {"GradeItem::GetList", [] { return GradeItem::GetList({{"acid", "1"}}).error.has_value(); }},
      {"GradeJudges::Del", [] { return !GradeJudges::Del({{"id", "1"}}); }},
      {"GradeJudges::Clear", [] { return !GradeJudges::Clear({{"acid", "1"}}); }},
      {"GradePlayer::Detail", [] { return !GradePlayer::Detail(1); }},
      {"GradePlayerInfo::Detail", [] { return !GradePlayerInfo::Detail("1", "1"); }},
      {"GradePlayerInfo::GetList", [] { return !GradePlayerInfo::GetList({{"grade_id", "1"}}); }},
      {"GradeLog::DetailByCon", [] { return !GradeLog::DetailByCon({{"judges_id", "1"}}); }},
      {"GradeLog::Rank", [] { return !GradeLog::Rank({{"acid", "1"}, {"grade_id", "1"}}); }},
      {"GradeLog::GetList2", [] { return GradeLog::GetList2({{"acid", "1"}}, "1", "10").error.has_value(); }},
      {"GradeLog::StoreScore", [] { return !GradeLog::StoreScore(ScoreEntry{}); }},
      {"GradeLog::StoreScores",
       [] {
         ScoreEntry entry;
         return !GradeLog::StoreScores({&entry, 1}).at(0);
       }},
      {"GradeLogItem::GetList", [] { return GradeLogItem::GetList({{"acid", "1"}}).error.has_value(); }},
      {"GradeSetting::Detail", [] { return !GradeSetting::Detail("1"); }},
      {"GradeSetting::Edit", [] { return !GradeSetting::Edit({{"acid", "1"}}, {{"mode", "2"}}); }},
      {"GradeSkinH5::Detail", [] { return !GradeSkinH5::Detail("1"); }},
      {"GradeSkinPcRank::GetList", [] { return GradeSkinPcRank::GetList({}).error.has_value(); }},
      {"ClientSetting::Detail", [] { return !ClientSetting::Detail(); }},
      {"Upload::GetList", [] { return Upload::GetList({}, "1", "10").error.has_value(); }},
      {"Upload::Create", [] { return !Upload::Create({{"name", "a.png"}}); }},
  };
  for (const auto& [name, fails] : operations) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fails());
  }
}

}  // namespace
}  // namespace grade::store
