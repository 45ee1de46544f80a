// Players and judges through the real binary: edits, deletes with their score cascades, templates and
// spreadsheet imports.
#include <gtest/gtest.h>

#include <algorithm>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "host/xlsx_reader.hpp"
#include "manage/fixture.hpp"
#include "manage/workbooks.hpp"

namespace grade::test {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// Exercises the player and judge endpoints against a running server and checks both the replies
// and the rows left in the database. Player and Judge create people through the same edit routes
// that the tests examine, and Players and Judges flatten list replies into strings, so one
// comparison covers content and order. Score records are seeded and read back beside the API, and
// temporary SQL triggers make chosen statements fail in order to show that a refused operation
// leaves nothing half done. The upload limit tests at the end start servers of their own and write
// raw HTTP, because they need requests with deliberately oversized bodies.
class PeopleApi : public ManageTest {
 protected:
  // Each record of a list reply as the values of the given members joined by "|".
  static std::vector<std::string> Rows(const json::object& list, const std::vector<std::string>& keys) {
    // Empty values still get their separator, so positions stay fixed: sort 3, no image and the
    // name A03 give "3||A03||||". A member missing from the record makes at() throw instead of
    // passing as empty.
    std::vector<std::string> out;
    for (const auto& record : list.at("data").as_array()) {
      std::string row;
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) row += '|';
        row += Text(record.as_object().at(keys[i]));
      }
      out.push_back(row);
    }
    return out;
  }
  std::vector<std::string> Players(const std::string& acid, const std::string& grade_id) {
    // One page of 100 is requested, so the helper shows a complete list only while a test keeps
    // fewer rows than that.
    return Rows(Api("gradePlayer/getList", {{"acid", acid}, {"grade_id", grade_id}, {"page", "1"}, {"limit", "100"}}),
                {"sort", "img", "column_1", "column_2", "column_3", "column_4", "column_5"});
  }
  std::vector<std::string> Judges(const std::string& acid) {
    return Rows(Api("gradeJudges/getList", {{"acid", acid}, {"page", "1"}, {"limit", "100"}}), {"sort", "info"});
  }
  std::string Player(const std::string& acid, const std::string& grade_id, const std::string& sort,
                     const std::string& name) {
    // column_1 carries the name because it is the one player column that the edit refuses to leave
    // blank.
    return Create("gradePlayer/edit", {{"acid", acid}, {"grade_id", grade_id}, {"sort", sort}, {"column_1", name}});
  }
  std::string Judge(const std::string& acid, const std::string& sort, const std::string& name) {
    return Create("gradeJudges/edit", {{"acid", acid}, {"sort", sort}, {"info", name}});
  }
  static std::size_t UploadCount() {
    // Counts what the directory holds at this moment, whichever test put it there, so callers
    // compare two counts and do not expect zero.
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Server().DataDir() / "upload")) ++n;
    return n;
  }
};

TEST_P(PeopleApi, PlayersCreateUpdateListAndDetail) {
  const std::string acid = NewActivity();
  // The sort values 20, 100 and 3 are created out of order and tell numeric from text ordering: as
  // text, "100" would come before "20" and "3".
  auto created = Api("gradePlayer/edit", {{"acid", acid}, {"grade_id", "7"}, {"sort", "20"}, {"column_1", "A01"},
                                          {"column_5", "五"}});
  EXPECT_EQ(Code(created), 0);
  const std::string id = DataText(created, "id");
  EXPECT_EQ(DataText(created, "column_5"), "五");
  EXPECT_EQ(DataText(created, "img"), "");
  Player(acid, "7", "100", "A02");
  Player(acid, "7", "3", "A03");
  Player(acid, "8", "1", "other round");
  EXPECT_EQ(Players(acid, "7"), (std::vector<std::string>{"3||A03||||", "20||A01||||五", "100||A02||||"}));

  // Sending an id turns the same route into an update, which answers null data where a create
  // answers the new record. column_5 is left out on purpose, to see what becomes of its old value.
  auto updated = Api("gradePlayer/edit", {{"acid", acid}, {"id", id}, {"grade_id", "7"}, {"sort", "1"},
                                          {"img", "upload/p.png"}, {"column_1", "A01b"}});
  EXPECT_EQ(Code(updated), 0);
  EXPECT_TRUE(updated.at("data").is_null());
  auto detail = Api("gradePlayer/detail", {{"id", id}});
  EXPECT_EQ(DataText(detail, "column_1"), "A01b");
  EXPECT_EQ(DataText(detail, "column_5"), "");  // every listed field is written, optional ones too
  EXPECT_EQ(DataText(detail, "img"), "upload/p.png");
  // An unknown id is not an error here: the reply carries a record whose id is 0.
  EXPECT_EQ(DataText(Api("gradePlayer/detail", {{"id", "987654321"}}), "id"), "0");

  struct Case {
    const char* route;
    Params params;
    const char* msg;
  };
  // The first cases each leave out a required parameter. The later ones send a name that is
  // missing or made only of blanks, where the ideographic space U+3000 and the no-break space
  // U+00A0 count as blank too. The update with only column_2 is refused as well, since it would
  // empty the stored name.
  const Case cases[] = {
      {"gradePlayer/getList", {{"grade_id", "7"}}, "活动id不能为空"},
      {"gradePlayer/getList", {{"acid", acid}}, "场次id不能为空"},
      {"gradePlayer/detail", {}, "场次id不能为空"},
      {"gradePlayer/edit", {{"grade_id", "7"}, {"sort", "1"}}, "活动id不能为空"},
      {"gradePlayer/edit", {{"acid", acid}, {"sort", "1"}}, "grade_id不能为空"},
      {"gradePlayer/edit", {{"acid", acid}, {"grade_id", "7"}}, "sort不能为空"},
      {"gradePlayer/del", {{"id", id}}, "活动id不能为空"},
      {"gradePlayer/clear", {{"acid", acid}}, "场次id不能为空"},
      {"gradePlayer/xlsxDemo", {{"acid", acid}}, "grade_id不能为空"},
      {"gradePlayer/xlsxDemo", {{"grade_id", "7"}}, "acid不能为空"},
      {"gradeJudges/getList", {}, "活动id不能为空"},
      {"gradeJudges/detail", {}, "场次id不能为空"},
      {"gradeJudges/edit", {{"acid", acid}, {"sort", "1"}}, "info不能为空"},
      {"gradePlayer/edit", {{"acid", acid}, {"grade_id", "7"}, {"sort", "1"}}, "选手的字段 1 不能为空"},
      {"gradePlayer/edit", {{"acid", acid}, {"grade_id", "7"}, {"sort", "1"}, {"column_1", " \t\u3000"}},
       "选手的字段 1 不能为空"},
      {"gradePlayer/edit", {{"acid", acid}, {"id", id}, {"grade_id", "7"}, {"sort", "1"}, {"column_2", "x"}},
       "选手的字段 1 不能为空"},
      {"gradeJudges/edit", {{"acid", acid}, {"sort", "1"}, {"info", " \u00a0 "}}, "评委名称不能为空"},
      {"gradeJudges/clear", {}, "活动id不能为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " " + c.msg);
    auto reply = Api(c.route, c.params);
    EXPECT_EQ(Code(reply), -1);
    EXPECT_EQ(Msg(reply), c.msg);
  }
  // The three players from above are still there, so the refused deletes removed nobody and the
  // refused edits added nobody.
  EXPECT_EQ(Players(acid, "7").size(), 3u);
  EXPECT_TRUE(Judges(acid).empty());
}

TEST_P(PeopleApi, DeletesTakeTheirScores) {
  // Two players scored by two judges give four records in round 1. Player p3 in round 2 adds one
  // from j1 and one from the audience, six in all.
  const std::string acid = NewActivity();
  const std::string p1 = Player(acid, "1", "1", "p1"), p2 = Player(acid, "1", "2", "p2");
  const std::string p3 = Player(acid, "2", "1", "p3");
  const std::string j1 = Judge(acid, "1", "j1"), j2 = Judge(acid, "2", "j2");
  for (const auto& player : {p1, p2}) {
    for (const auto& judge : {j1, j2}) SeedScore(acid, "1", player, judge);
  }
  SeedScore(acid, "2", p3, j1);
  SeedScore(acid, "2", p3, "0", "1", "");  // an audience score

  // Empty ids delete nothing.
  EXPECT_EQ(Code(Api("gradePlayer/del", {{"acid", acid}, {"id", ""}})), 0);
  EXPECT_EQ(Code(Api("gradeJudges/del", {{"acid", acid}, {"id", ""}})), 0);
  EXPECT_EQ(LiveScores(acid).size(), 6u);

  // A player's delete takes its score records (the item scores stay).
  EXPECT_EQ(Code(Api("gradePlayer/del", {{"acid", acid}, {"id", p1}})), 0);
  // Both of p1's records are gone, leaving four of the six, while the other player of the round
  // and the other round keep theirs.
  EXPECT_EQ(LiveScores(acid), (std::vector<std::string>{p2 + "|" + j1, p2 + "|" + j2, p3 + "|" + j1, p3 + "|0"}));
  EXPECT_EQ(Players(acid, "1"), (std::vector<std::string>{"2||p2||||"}));

  // A judge's delete takes its score records and item scores.
  EXPECT_EQ(Code(Api("gradeJudges/del", {{"acid", acid}, {"id", j2}})), 0);
  EXPECT_EQ(LiveScores(acid), (std::vector<std::string>{p2 + "|" + j1, p3 + "|" + j1, p3 + "|0"}));
  // Rows end in the judge's id, so the text after the first "|" must be j1 in every row that
  // remains.
  for (const auto& row : LiveItemScores(acid)) EXPECT_EQ(row.substr(row.find('|') + 1), j1);
  EXPECT_EQ(Judges(acid), (std::vector<std::string>{"1|j1"}));

  // Clearing a round's players takes every score record of the round, whoever gave it.
  EXPECT_EQ(Code(Api("gradePlayer/clear", {{"acid", acid}, {"grade_id", "2"}})), 0);
  EXPECT_TRUE(Players(acid, "2").empty());
  EXPECT_EQ(LiveScores(acid), (std::vector<std::string>{p2 + "|" + j1}));

  // Clearing the judges takes every score of the activity.
  SeedScore(acid, "1", p2, "0", "1");
  EXPECT_EQ(Code(Api("gradeJudges/clear", {{"acid", acid}})), 0);
  EXPECT_TRUE(Judges(acid).empty());
  EXPECT_TRUE(LiveScores(acid).empty());
  EXPECT_TRUE(LiveItemScores(acid).empty());
  EXPECT_EQ(Players(acid, "1").size(), 1u);
}

// A delete whose cascade fails (a trigger refuses one of its statements) answers that error and leaves
// everything as it was: the people, their score records, item scores and audit rows.
TEST_P(PeopleApi, FailingCascadeAnswersItsErrorAndDeletesNothing) {
  const std::string acid = NewActivity();
  const std::string player = Player(acid, "1", "1", "p1");
  const std::string judge = Judge(acid, "1", "j1");
  SeedScore(acid, "1", player, judge);
  // Counts the audit rows afresh on each call, so the same query serves for the state before and
  // after every failed delete.
  auto audit_rows = [&] { return Sql("SELECT count(*) FROM kt_ev_grade_audit WHERE acid = '" + acid + "'"); };
  const auto scores = LiveScores(acid), items = LiveItemScores(acid), audit = audit_rows();
  // Makes sure there is something to lose: with empty lists the comparisons after each refusal
  // would hold even if the cascade had run.
  ASSERT_EQ(scores.size(), 1u);
  ASSERT_EQ(items.size(), 1u);

  struct Case {
    const char* name;
    const char* route;
    Params params;
    const char* refusing_table;
  };
  // Each case breaks the cascade at a different table. Statements that ran before the refused one
  // must be undone, and the checks below cover every table involved, whichever one refused.
  const Case cases[] = {
      {"a judge, its item scores refused", "gradeJudges/del", {{"acid", acid}, {"id", judge}}, "kt_ev_grade_log_item"},
      {"a judge, its score records refused", "gradeJudges/del", {{"acid", acid}, {"id", judge}}, "kt_ev_grade_log"},
      {"a player, its score records refused", "gradePlayer/del", {{"acid", acid}, {"id", player}}, "kt_ev_grade_log"},
      {"a player refused", "gradePlayer/del", {{"acid", acid}, {"id", player}}, "kt_ev_grade_player"},
      {"the judges, the item scores refused", "gradeJudges/clear", {{"acid", acid}}, "kt_ev_grade_log_item"},
      {"the round's players, the score records refused", "gradePlayer/clear", {{"acid", acid}, {"grade_id", "1"}},
       "kt_ev_grade_log"},
  };
  // The activity's id makes the trigger name its own, so it does not clash with one made for
  // another activity in the same database.
  const std::string trigger = "refuse_" + acid;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Deleting here means stamping delete_time, so the trigger watches that update and not a
    // DELETE. The WHEN clause limits it to this activity. In SQLite, RAISE(ABORT) undoes only the
    // failing statement and leaves the transaction open, so the earlier statements disappear only
    // if the server rolls back.
    Sql("CREATE TRIGGER " + trigger + " BEFORE UPDATE OF delete_time ON " + c.refusing_table +
        " WHEN OLD.acid = '" + acid + "' BEGIN SELECT RAISE(ABORT, 'delete refused'); END");
    auto reply = Api(c.route, c.params);
    // Dropped before the checks, since the next case creates a trigger of the same name, which
    // SQLite would refuse while this one exists.
    Sql("DROP TRIGGER " + trigger);
    EXPECT_EQ(Code(reply), -1);
    EXPECT_EQ(Msg(reply), "delete refused");
    EXPECT_EQ(LiveScores(acid), scores);
    EXPECT_EQ(LiveItemScores(acid), items);
    EXPECT_EQ(audit_rows(), audit);
    EXPECT_EQ(Judges(acid), (std::vector<std::string>{"1|j1"}));
    EXPECT_EQ(Players(acid, "1"), (std::vector<std::string>{"1||p1||||"}));
  }
  // Without the refusal the same delete goes through, with its audit row.
  EXPECT_EQ(Code(Api("gradeJudges/del", {{"acid", acid}, {"id", judge}})), 0);
  EXPECT_TRUE(LiveScores(acid).empty());
  EXPECT_TRUE(LiveItemScores(acid).empty());
  // Exactly one row is expected, so none of the refused attempts left an audit entry behind. 90 is
  // the seeded score, and the new score is empty because the record is gone.
  EXPECT_EQ(Sql("SELECT action, judges_id, old_score, new_score FROM kt_ev_grade_audit WHERE acid = '" + acid + "'"),
            (std::vector<std::string>{"deleted|" + judge + "|90|"}));
}

TEST_P(PeopleApi, TemplatesReadBack) {
  const std::string acid = NewActivity();
  const std::string grade_id = Create("grade/edit", {{"acid", acid}, {"name", "r"}, {"sort", "1"}});
  // Fetches a template with a plain GET because a successful reply is a workbook and not JSON. It
  // returns the disposition header together with the parsed sheets.
  auto download = [&](const std::string& route, const Params& params) {
    std::string query = Query(params);
    // In encrypted mode the parameters travel as one JSON object, encrypted into a single "params"
    // value. A route without parameters still sends the encrypted empty object.
    if (GetParam() == Mode::kEncrypted) {
      json::object members;
      for (const auto& [name, value] : params) members[name] = value;
      query = Query({{"params", EncryptParams(json::serialize(members))}});
    }
    auto reply = HttpGet(Port(), "/api/v1/manage/grade/" + route + "?" + query);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.Header("content-type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    auto sheets = ReadXlsx(reply.body);
    // gtest evaluates the streamed part only when the check fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(sheets) << sheets.error();
    return std::make_pair(reply.Header("content-disposition"), sheets ? *sheets : std::vector<XlsxSheet>{});
  };
  using Rows = std::vector<std::vector<std::string>>;

  auto [judges_name, judges_book] = download("gradeJudges/xlsxDemo", {});
  EXPECT_EQ(judges_name, "attachment; filename=\"评委数据.xlsx\"");
  // Has to be an ASSERT: a workbook that could not be read comes back as an empty list, and the
  // next lines index its first sheet.
  ASSERT_EQ(judges_book.size(), 1u);
  EXPECT_EQ(judges_book[0].name, "Sheet1");
  EXPECT_EQ(judges_book[0].rows, (Rows{{"排序", "评委名称"}}));

  // Captions as a new round has them.
  auto [players_name, players_book] = download("gradePlayer/xlsxDemo", {{"grade_id", grade_id}, {"acid", acid}});
  EXPECT_EQ(players_name, "attachment; filename=\"选手导入.xlsx\"");
  ASSERT_EQ(players_book.size(), 1u);
  EXPECT_EQ(players_book[0].rows, (Rows{{"排序", "姓名", "项目名称"}}));

  // A round without captions gets the reading defaults; an empty middle caption is left out.
  EXPECT_EQ(download("gradePlayer/xlsxDemo", {{"grade_id", "777" + acid}, {"acid", acid}}).second.at(0).rows,
            (Rows{{"排序", "选手编号", "选手姓名"}}));
  // The edit needs the id of the round's caption record, so it is looked up first. column_2 is
  // then left out between two filled captions to produce the gap.
  const std::string info_id = DataText(Api("gradePlayerInfo/detail", {{"grade_id", grade_id}, {"acid", acid}}), "id");
  Api("gradePlayerInfo/edit",
      {{"acid", acid}, {"id", info_id}, {"grade_id", grade_id}, {"column_1", "编号"}, {"column_3", "单位"}});
  EXPECT_EQ(download("gradePlayer/xlsxDemo", {{"grade_id", grade_id}, {"acid", acid}}).second.at(0).rows,
            (Rows{{"排序", "编号", "单位"}}));
}

TEST_P(PeopleApi, ImportPlayersMapsCellsByPosition) {
  const std::string acid = NewActivity();
  // Cells map to sort and then column_1 to column_5, so the seventh cell of the last row has no
  // column to go to. The A01 row has an empty sort, which becomes 100; that is why it is listed
  // after A02 although it comes first in the sheet.
  const std::string book = OneSheet({
      {"排序", "编号", "单位"},  // skipped whatever it holds
      {"", "A01", "Li"},
      {},  // a blank row between rows
      {"5", "A02", "Wang", "c3", "c4", "c5", "ignored"},
  });
  auto reply = Upload("gradePlayer/import", {{"acid", acid}, {"grade_id", "3"}}, book);
  EXPECT_EQ(Code(reply), 0) << Msg(reply);
  EXPECT_TRUE(reply.at("data").is_null());
  // A blank row is no player.
  EXPECT_EQ(Players(acid, "3"), (std::vector<std::string>{"5||A02|Wang|c3|c4|c5", "100||A01|Li|||"}));
  // Imports never match existing rows: a second import adds them again.
  EXPECT_EQ(Code(Upload("gradePlayer/import", {{"acid", acid}, {"grade_id", "3"}}, book)), 0);
  // Two players from each of the two imports.
  EXPECT_EQ(Players(acid, "3").size(), 4u);

  auto missing = Upload("gradePlayer/import", {{"acid", acid}}, book);
  EXPECT_EQ(Msg(missing), "grade_id不能为空");
  EXPECT_EQ(Msg(Upload("gradePlayer/import", {{"grade_id", "3"}}, book)), "acid不能为空");
}

TEST_P(PeopleApi, ImportJudgesFromEverySheet) {
  const std::string acid = NewActivity();
  // Each sheet has its own first row skipped, whatever its titles say. The extra cell "third" is
  // ignored, Li's empty sort becomes 100, and the judges of both sheets end up in one list ordered
  // by sort.
  const std::string book = Workbook({
      {"First", {{"排序", "评委名称"}, {"3", "Wang", "third"}, {"", "Li"}, {}, {"9", "Zhou"}}},
      {"Second", {{"header", "ignored"}, {"7", "Zhao"}}},
  });
  auto reply = Upload("gradeJudges/import", {{"acid", acid}}, book);
  EXPECT_EQ(Code(reply), 0) << Msg(reply);
  EXPECT_EQ(Judges(acid), (std::vector<std::string>{"3|Wang", "7|Zhao", "9|Zhou", "100|Li"}));
}

TEST_P(PeopleApi, ImportsKeepTheFormsRules) {
  const std::string acid = NewActivity();
  Judge(acid, "1", "王老师");
  // A row without a name refuses the whole import, which names the row; nothing is imported.
  struct Case {
    const char* route;
    Sheet rows;
    const char* msg;
  };
  // The row number in the message is the sheet's own, counted from 1 with the title row and blank
  // rows included. In the first judges case the titles are row 1, 李老师 row 2 and the blank row 3,
  // so the U+3000 name is reported as row 4.
  const Case cases[] = {
      {"gradePlayer/import", {{"排序", "姓名"}, {"1", "甲"}, {"2", " "}, {"3", "丙"}},
       "工作表 Sheet1 第 3 行导入失败: 选手的字段 1 不能为空"},
      {"gradePlayer/import", {{"排序", "姓名"}, {"1", "甲"}, {"", "", "只有第二列"}},
       "工作表 Sheet1 第 3 行导入失败: 选手的字段 1 不能为空"},
      {"gradeJudges/import", {{"排序", "评委名称"}, {"1", "李老师"}, {}, {"4", "\u3000"}},
       "工作表 Sheet1 第 4 行导入失败: 评委名称不能为空"},
      {"gradeJudges/import", {{"排序", "评委名称"}, {"7"}}, "工作表 Sheet1 第 2 行导入失败: 评委名称不能为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    // grade_id goes to both routes to keep the loop simple; only the player import requires it.
    auto reply = Upload(c.route, {{"acid", acid}, {"grade_id", "3"}}, OneSheet(c.rows));
    EXPECT_EQ(Code(reply), -1);
    EXPECT_EQ(Msg(reply), c.msg);
  }
  // Valid rows stood before the refused ones, such as 甲 in row 2, so an empty list shows that they
  // were not kept either.
  EXPECT_TRUE(Players(acid, "3").empty());
  EXPECT_EQ(Judges(acid), (std::vector<std::string>{"1|王老师"}));

  // Judges of one name, within the sheet or with the activity's own, wait for the organiser's word.
  const std::string twins = Workbook({{"Sheet1", {{"排序", "评委名称"}, {"2", "李老师"}, {"3", " 王老师"}, {"4", "李老师 "}}},
                                      {"Sheet2", {{"排序", "评委名称"}, {"5", "赵老师"}}}});
  // Names are compared with their outer blanks removed: "李老师 " in row 4 matches row 2, and " 王老师"
  // matches the judge created above. 赵老师 is unique and is not mentioned. Code -11 sets this
  // question apart from an ordinary refusal, which is -1.
  auto asked = Upload("gradeJudges/import", {{"acid", acid}}, twins);
  EXPECT_EQ(Code(asked), -11);
  EXPECT_EQ(Msg(asked),
            "评委重名（重名的评委在大屏和评委端上无法区分），确认后才导入：“李老师”：工作表 Sheet1 第 2 行、工作表 Sheet1 "
            "第 4 行；“王老师”：已有评委、工作表 Sheet1 第 3 行");
  EXPECT_EQ(json::serialize(asked.at("data")), R"({"duplicates":["李老师","王老师"]})");
  EXPECT_EQ(Judges(acid).size(), 1u);
  // The same file is sent again with confirm set. All four rows then go in, namesakes included,
  // and join the one existing judge to make five.
  auto confirmed = Upload("gradeJudges/import", {{"acid", acid}, {"confirm", "1"}}, twins);
  EXPECT_EQ(Code(confirmed), 0) << Msg(confirmed);
  EXPECT_EQ(Judges(acid).size(), 5u);
}

TEST_P(PeopleApi, BadImportsImportNothing) {
  const std::string acid = NewActivity();
  // "ok" comes before "BAD", so one insert has already succeeded when the trigger refuses the
  // next; only a rollback can remove it.
  const std::string good = OneSheet({{"排序", "评委名称"}, {"1", "ok"}, {"2", "BAD"}, {"3", "never"}});
  const std::size_t uploads = UploadCount();

  // The file is sent under the form name "other", while the import looks for "file". The unchanged
  // count afterwards shows that the part was not left in the upload directory.
  auto no_file = Upload("gradeJudges/import", {{"acid", acid}}, good, "other");
  EXPECT_EQ(Code(no_file), -1);
  EXPECT_EQ(Msg(no_file), "未找到上传文件: file");
  EXPECT_EQ(UploadCount(), uploads);

  auto not_a_book = Upload("gradeJudges/import", {{"acid", acid}}, "just text, not a workbook");
  EXPECT_EQ(Code(not_a_book), -1);
  EXPECT_FALSE(Msg(not_a_book).empty());

  // A row that the database refuses rolls back the whole import, and the answer names it.
  Sql("CREATE TRIGGER refuse_bad BEFORE INSERT ON kt_ev_grade_judges WHEN NEW.info = 'BAD' "
      "BEGIN SELECT RAISE(ABORT, 'refused row'); END");
  auto refused = Upload("gradeJudges/import", {{"acid", acid}}, good);
  // This trigger is not limited to one activity, so it must go before any other import uses the
  // name BAD, including the retry below.
  Sql("DROP TRIGGER refuse_bad");
  EXPECT_EQ(Code(refused), -1);
  // BAD is the second judge but stands in row 3 of the sheet, after the titles. The message must
  // carry both that position and the database's own text.
  EXPECT_NE(Msg(refused).find("第 3 行"), std::string::npos) << Msg(refused);
  EXPECT_NE(Msg(refused).find("refused row"), std::string::npos) << Msg(refused);
  EXPECT_TRUE(Judges(acid).empty());

  // The same file goes in once the database takes it.
  EXPECT_EQ(Code(Upload("gradeJudges/import", {{"acid", acid}}, good)), 0);
  EXPECT_EQ(Judges(acid), (std::vector<std::string>{"1|ok", "2|BAD", "3|never"}));
}

GRADE_BOTH_MODES(PeopleApi);

// Sends a request head and the start of its body, and returns what the server answers before it closes.
std::string OversizedUpload(unsigned short port, const std::string& framing) {
  namespace net = boost::asio;
  net::io_context ioc;
  net::ip::tcp::socket socket(ioc);
  socket.connect({net::ip::make_address("127.0.0.1"), port});
  // framing brings its own line end, so the "\r\n" after it is the blank line that closes the
  // head.
  std::string head =
      "POST /api/v1/manage/grade/gradeJudges/import?acid=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: multipart/form-data; boundary=x\r\n" + framing + "\r\n";
  net::write(socket, net::buffer(head));
  // Only the chunked framing sends body bytes; with a declared length the head goes out alone.
  if (framing.find("chunked") != std::string::npos) {
    // Chunks of 1 MiB until the server stops reading (bounded: the limit is far below 200 MiB).
    const std::string chunk = "100000\r\n" + std::string(1 << 20, 'x') + "\r\n";
    // A server that answers early may close while chunks are still being written. The error code
    // ends the loop at that point, where the throwing overload would abort the test before the
    // reply is read. The chunk size is hexadecimal: 100000 is 1,048,576 bytes, the same as 1 <<
    // 20.
    boost::system::error_code ec;
    for (int i = 0; i < 200 && !ec; ++i) net::write(socket, net::buffer(chunk), ec);
  }
  std::string reply;
  boost::system::error_code ec;
  char buffer[4096];
  // Stops at the blank line that ends the response head. A close before that also ends the loop,
  // and the caller gets whatever had arrived, possibly nothing.
  for (int i = 0; i < 100 && reply.find("\r\n\r\n") == std::string::npos; ++i) {
    std::size_t n = socket.read_some(net::buffer(buffer), ec);
    reply.append(buffer, n);
    if (ec) break;
  }
  return reply;
}

std::size_t FilesIn(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
  return n;
}

// A body over the limit is refused before any of it is stored.
TEST(Uploads, OversizedChunkedBodyAnswers413) {
  // A server of its own starts with its own data directory, so the upload count can be compared
  // with zero.
  ServerProcess server;
  // rfind with position 0 can match only at the very start, so this is a prefix test; an empty
  // reply gives npos and fails.
  EXPECT_EQ(OversizedUpload(server.Port(), "Transfer-Encoding: chunked\r\n").rfind("HTTP/1.1 413", 0), 0u);
  EXPECT_EQ(FilesIn(server.DataDir() / "upload"), 0u);
}

// The server's header read reports a declared length over the limit as a read error and closes without
// an answer; enable once it answers 413 there too.
TEST(Uploads, OversizedDeclaredBodyAnswers413) {
  ServerProcess server;
  EXPECT_EQ(OversizedUpload(server.Port(), "Content-Length: 1000000000\r\n").rfind("HTTP/1.1 413", 0), 0u);
  EXPECT_EQ(FilesIn(server.DataDir() / "upload"), 0u);
}

}  // namespace
}  // namespace grade::test
