// Rounds, scoring items (with their lock) and player-column captions through the real binary.
#include <gtest/gtest.h>

#include "manage/fixture.hpp"

namespace grade::test {
namespace {

namespace json = boost::json;

// Drives rounds, scoring items and caption rows through the HTTP interface of a running server, in
// the modes the fixture is instantiated with. Each test makes its own activity, and its id scopes
// the records the test creates and lists. The edit routes serve two purposes: without an id they
// create and answer with the record, with one they update and answer with null data. Column turns
// a list reply into one vector, so a single comparison checks both membership and order.
class StructureApi : public ManageTest {
 protected:
  // The values of one member over the records of a list reply.
  static std::vector<std::string> Column(const json::object& list, const std::string& key) {
    // The reply's order is kept, because callers compare it with the expected sort order. A record
    // without the key makes at() throw, which fails the test.
    std::vector<std::string> out;
    for (const auto& record : list.at("data").as_array()) out.push_back(Text(record.as_object().at(key)));
    return out;
  }
};

TEST_P(StructureApi, RoundsCreateWithDefaultCaptionsUpdateAndDelete) {
  const std::string acid = NewActivity();
  auto created = Api("grade/edit", {{"acid", acid}, {"name", "决赛"}, {"sort", "20"}});
  EXPECT_EQ(Code(created), 0);
  const std::string final_id = DataText(created, "id");
  // Detail calls answer with id "0" when nothing matches, so a created record must have another
  // id.
  EXPECT_NE(final_id, "0");
  EXPECT_EQ(DataText(created, "name"), "决赛");
  EXPECT_EQ(DataText(created, "acid"), acid);
  const std::string first_id = Create("grade/edit", {{"acid", acid}, {"name", "初赛"}, {"sort", "100"}});
  const std::string second_id = Create("grade/edit", {{"acid", acid}, {"name", "复赛"}, {"sort", "100"}});

  // Numeric sort ("20" before "100"), then id.
  auto list = Api("grade/getList", {{"acid", acid}, {"page", "1"}, {"limit", "10"}});
  // Compared as text, "100" would come before "20". The last two rounds share sort 100, so the one
  // created earlier, with the lower id, comes first.
  EXPECT_EQ(Column(list, "id"), (std::vector<std::string>{final_id, first_id, second_id}));
  EXPECT_EQ(list.at("count").to_number<int>(), 3);
  auto page2 = Api("grade/getList", {{"acid", acid}, {"page", "2"}, {"limit", "2"}});
  // With two records a page, page 2 skips final_id and first_id and holds only the third. The
  // count stays at 3 because it covers the whole result, not the page.
  EXPECT_EQ(Column(page2, "id"), std::vector<std::string>{second_id});
  EXPECT_EQ(page2.at("count").to_number<int>(), 3);

  // A new round comes with the captions of round creation.
  auto captions = Api("gradePlayerInfo/detail", {{"grade_id", first_id}, {"acid", acid}});
  // These captions differ from the ones a round without a caption row gets on its first read,
  // which CaptionsDefaultsAndEdit checks.
  EXPECT_EQ(DataText(captions, "column_1"), "姓名");
  EXPECT_EQ(DataText(captions, "column_2"), "项目名称");
  EXPECT_EQ(DataText(captions, "column_3"), "");

  // Sending the id makes this an update. The sort also drops from 100 to 1, which the last list of
  // this test relies on.
  auto updated = Api("grade/edit", {{"acid", acid}, {"id", first_id}, {"name", "初赛A"}, {"sort", "1"}});
  EXPECT_EQ(Code(updated), 0);
  EXPECT_TRUE(updated.at("data").is_null());
  EXPECT_EQ(DataText(Api("grade/detail", {{"id", first_id}}), "name"), "初赛A");

  auto missing = Api("grade/detail", {{"id", "987654321"}});
  // An unknown id is not an error: the code is 0 and the record comes back with id "0". Callers
  // have to look at the id to tell that nothing was found.
  EXPECT_EQ(Code(missing), 0);
  EXPECT_EQ(DataText(missing, "id"), "0");

  EXPECT_EQ(Code(Api("grade/del", {{"acid", acid}, {"id", ""}})), 0);  // matches nothing
  EXPECT_EQ(Api("grade/getList", {{"acid", acid}, {"page", "1"}, {"limit", "10"}}).at("count").to_number<int>(), 3);
  EXPECT_EQ(Code(Api("grade/del", {{"acid", acid}, {"id", second_id}})), 0);
  list = Api("grade/getList", {{"acid", acid}, {"page", "1"}, {"limit", "10"}});
  // first_id now has sort 1 and therefore precedes final_id with 20; before the update it came
  // second.
  EXPECT_EQ(Column(list, "id"), (std::vector<std::string>{first_id, final_id}));
}

// Each row leaves out at least one parameter and expects code -1 with one exact message. Where
// several are missing, the message shows which is tested first: gradePlayerInfo/detail without
// parameters complains about the round, and about acid only once grade_id is there.
TEST_P(StructureApi, RequiredParametersInOrder) {
  const std::string acid = NewActivity();
  struct Case {
    const char* route;
    Params params;
    const char* msg;
  };
  const Case cases[] = {
      {"grade/getList", {}, "活动id不能为空"},
      {"grade/detail", {}, "活动id不能为空"},
      {"grade/edit", {{"name", "x"}, {"sort", "1"}}, "活动id不能为空"},
      {"grade/edit", {{"acid", acid}, {"sort", "1"}}, "name不能为空"},
      {"grade/del", {{"id", "1"}}, "活动id不能为空"},
      {"gradeItem/getList", {}, "活动id不能为空"},
      {"gradeItem/detail", {}, "活动id不能为空"},
      {"gradeItem/edit", {{"acid", acid}, {"name", "x"}, {"sort", "1"}, {"max_score", "10"}}, "min_score不能为空"},
      {"gradeItem/del", {}, "活动id不能为空"},
      {"gradePlayerInfo/getList", {{"grade_id", "1"}}, "活动id不能为空"},
      {"gradePlayerInfo/getList", {{"acid", acid}}, "场次id不能为空"},
      {"gradePlayerInfo/detail", {}, "场次id不能为空"},
      {"gradePlayerInfo/detail", {{"grade_id", "1"}}, "acid不能为空"},
      {"gradePlayerInfo/edit", {{"acid", acid}, {"column_1", "x"}}, "grade_id不能为空"},
      {"gradePlayerInfo/edit", {{"acid", acid}, {"grade_id", "1"}}, "column_1不能为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " " + c.msg);
    auto reply = Api(c.route, c.params);
    EXPECT_EQ(Code(reply), -1);
    EXPECT_EQ(Msg(reply), c.msg);
  }
  // The activity is new, so a count of 0 proves that the refused edits above did not store a
  // record before failing.
  EXPECT_EQ(Api("grade/getList", {{"acid", acid}, {"page", "1"}, {"limit", "10"}}).at("count").to_number<int>(), 0);
  EXPECT_EQ(Api("gradeItem/getList", {{"acid", acid}}).at("count").to_number<int>(), 0);
}

TEST_P(StructureApi, ItemLockFollowsScoreData) {
  const std::string acid = NewActivity();
  const std::string grade_id = Create("grade/edit", {{"acid", acid}, {"name", "r"}, {"sort", "1"}});
  // Holds no id, so every gradeItem/edit call with it asks for a new item. The same list serves to
  // create two items, to probe the lock and to create again after the release.
  const Params item{{"acid", acid}, {"name", "台风"}, {"sort", "1"}, {"max_score", "10"}, {"min_score", "0"}};
  auto created = Api("gradeItem/edit", item);
  ASSERT_EQ(Code(created), 0);
  const std::string item_id = DataText(created, "id");
  EXPECT_EQ(DataText(created, "max_score"), "10");
  // A second item that no score will refer to. It can still be deleted while editing is locked,
  // which separates the two locks.
  const std::string spare_id = Create("gradeItem/edit", item);

  // A score record without item scores locks editing but not deleting.
  SeedScore(acid, grade_id, "1", "1", "0", "");
  auto locked = Api("gradeItem/edit", item);
  EXPECT_EQ(Code(locked), -1);
  EXPECT_EQ(Msg(locked), "已经产生数据无法修改");
  // The same fields plus an id, so both forms of the edit route, create and update, are tried
  // against the lock.
  auto edit = item;
  edit.emplace_back("id", item_id);
  EXPECT_EQ(Msg(Api("gradeItem/edit", edit)), "已经产生数据无法修改");
  // The lock is tested before the field list: a request without fields is refused the same way.
  EXPECT_EQ(Msg(Api("gradeItem/edit", {{"acid", acid}})), "已经产生数据无法修改");
  EXPECT_EQ(Code(Api("gradeItem/del", {{"acid", acid}, {"id", spare_id}})), 0);

  // An item score locks deleting too.
  SeedScore(acid, grade_id, "1", "2", "0", item_id);
  // The seeded item score names item_id, and this refusal concerns that item. The spare one went
  // through above, when only a score record without item scores existed.
  EXPECT_EQ(Msg(Api("gradeItem/del", {{"acid", acid}, {"id", item_id}})), "已经产生数据无法修改");

  // Clearing the round's score records releases editing; the item scores stay, so deleting stays refused.
  EXPECT_EQ(Code(Api("gradePlayer/clear", {{"acid", acid}, {"grade_id", grade_id}})), 0);
  // This update with an id was refused before the clear, so its success shows that the edit lock
  // is worked out from the present score records and not kept as a permanent mark.
  auto released = Api("gradeItem/edit", edit);
  EXPECT_EQ(Code(released), 0) << Msg(released);
  EXPECT_EQ(Code(Api("gradeItem/edit", item)), 0);
  EXPECT_EQ(Msg(Api("gradeItem/del", {{"acid", acid}, {"id", item_id}})), "已经产生数据无法修改");

  auto list = Api("gradeItem/getList", {{"acid", acid}});
  // Three items were created in all: item_id, the spare one, which was deleted, and the one made
  // after the release. That leaves two, and the older is listed first although both have sort 1.
  EXPECT_EQ(list.at("count").to_number<int>(), 2);
  EXPECT_EQ(Column(list, "id").at(0), item_id);
  EXPECT_EQ(DataText(Api("gradeItem/detail", {{"id", item_id}}), "name"), "台风");
  EXPECT_EQ(DataText(Api("gradeItem/detail", {{"id", spare_id}}), "id"), "0");  // deleted
}

TEST_P(StructureApi, CaptionsDefaultsAndEdit) {
  const std::string acid = NewActivity();
  // A round without captions (none made at creation) gets the reading defaults, once.
  const std::string bare_round = "555" + acid;
  // Reading has a side effect here: the first detail call for a round without captions stores a
  // row with the defaults. For acid 12 the round id would be "55512", which no grade/edit call in
  // this test created.
  auto first = Api("gradePlayerInfo/detail", {{"grade_id", bare_round}, {"acid", acid}});
  EXPECT_EQ(DataText(first, "column_1"), "选手编号");
  EXPECT_EQ(DataText(first, "column_2"), "选手姓名");
  auto second = Api("gradePlayerInfo/detail", {{"grade_id", bare_round}, {"acid", acid}});
  // The same id on the second read shows that the stored row is reused and the defaults are not
  // inserted again.
  EXPECT_EQ(DataText(second, "id"), DataText(first, "id"));

  // Optional columns left out are written empty.
  auto edited = Api("gradePlayerInfo/edit", {{"acid", acid},
                                             {"id", DataText(first, "id")},
                                             {"grade_id", bare_round},
                                             {"column_1", "编号"}});
  EXPECT_EQ(Code(edited), 0);
  // The id was sent, so this is the update form with null data. The later call without an id gets
  // a record back even though it writes to the same row.
  EXPECT_TRUE(edited.at("data").is_null());
  auto after = Api("gradePlayerInfo/detail", {{"grade_id", bare_round}, {"acid", acid}});
  EXPECT_EQ(DataText(after, "column_1"), "编号");
  for (const char* column : {"column_2", "column_3", "column_4", "column_5"}) EXPECT_EQ(DataText(after, column), "");

  // A round keeps one live row of captions: a create for a round that has one edits that row.
  auto created = Api("gradePlayerInfo/edit",
                     {{"acid", acid}, {"grade_id", bare_round}, {"column_1", "号"}, {"column_4", "单位"}});
  EXPECT_EQ(Code(created), 0);
  EXPECT_EQ(DataText(created, "column_4"), "单位");
  // The create form answers with the id of the existing row, so a caller cannot take a returned
  // record as proof that a new row was made.
  EXPECT_EQ(DataText(created, "id"), DataText(first, "id"));
  auto list = Api("gradePlayerInfo/getList", {{"acid", acid}, {"grade_id", bare_round}});
  EXPECT_EQ(Column(list, "id"), (std::vector<std::string>{DataText(first, "id")}));
  // This list reports a count of 0 even with one row in data, unlike the round and item lists. The
  // number of rows has to be taken from data itself.
  EXPECT_EQ(list.at("count").to_number<int>(), 0);
}

GRADE_BOTH_MODES(StructureApi);

}  // namespace
}  // namespace grade::test
