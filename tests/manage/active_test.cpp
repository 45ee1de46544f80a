// Activity endpoints through the real binary, in plain and encrypted mode.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "manage/fixture.hpp"

namespace grade::test {
namespace {

namespace json = boost::json;

// Drives the activity endpoints over HTTP against one server process that both request modes
// share, so records of earlier tests stay in its database. Each test therefore finds its own
// activities by an id from NewActivity or by a distinctive name, and names that both modes would
// create carry the mode number. Listed and Recycled reduce the two list replies to ids, which lets
// a test compare membership and order directly. The fixed-route test at the end stands apart and
// starts its own server, because it reads that process's output.
class ActiveApi : public ManageTest {
 protected:
  // Ids of the live activities whose name contains the text, newest first.
  std::vector<std::string> Listed(const std::string& name, const std::string& status = "") {
    // Only page 1 with up to 100 rows is read, so the name passed in has to be narrow enough for
    // its matches to fit there.
    auto list = Api("active/getList", {{"active_name", name}, {"status", status}, {"limit", "100"}, {"page", "1"}});
    EXPECT_EQ(Code(list), 0);
    std::vector<std::string> ids;
    for (const auto& active : list.at("data").as_array()) ids.push_back(Text(active.as_object().at("id")));
    EXPECT_EQ(list.at("count").to_number<std::int64_t>(), static_cast<std::int64_t>(ids.size()));
    return ids;
  }
  // The recycle list is fetched without a name filter and holds what other tests left there, so
  // callers search it for their own id instead of comparing the whole list.
  std::vector<std::string> Recycled() {
    auto list = Api("active/getRecycle", {{"limit", "1000"}, {"page", "1"}});
    std::vector<std::string> ids;
    for (const auto& active : list.at("data").as_array()) ids.push_back(Text(active.as_object().at("id")));
    return ids;
  }
};

TEST_P(ActiveApi, CreateAnswersEmptyTextAndHeadsTheList) {
  // Both modes run against the same database. Without the mode number the second run would find
  // four activities under this tag, and the size check of 2 below would fail.
  const std::string tag = "create-" + std::to_string(static_cast<int>(GetParam()));
  // Created first, so that finding "-new" at the head shows the newest activity is listed first.
  NewActivity(tag + "-old");
  auto created = Api("active/create", {{"active_name", tag + "-new"}, {"begin_time", "100"}, {"end_time", "200"}});
  EXPECT_EQ(Code(created), 0);
  EXPECT_EQ(Msg(created), "success");
  EXPECT_EQ(created.at("data"), json::string(""));  // not the new id

  auto list = Api("active/getList", {{"active_name", tag}, {"limit", "10"}, {"page", "1"}});
  ASSERT_EQ(list.at("data").as_array().size(), 2u);
  const auto& head = list.at("data").as_array().at(0).as_object();
  EXPECT_EQ(Text(head.at("active_name")), tag + "-new");
  // The request carried only a name and two times; status, customer_id, judges_num and active_no
  // are filled in by the server, the last with the record's own id.
  EXPECT_EQ(Text(head.at("status")), "1");
  EXPECT_EQ(Text(head.at("customer_id")), "1");
  EXPECT_EQ(Text(head.at("begin_time")), "100");
  EXPECT_EQ(Text(head.at("end_time")), "200");
  EXPECT_EQ(Text(head.at("judges_num")), "0");
  EXPECT_EQ(Text(head.at("active_no")), Text(head.at("id")));
  EXPECT_EQ(list.at("count").to_number<int>(), 2);
}

TEST_P(ActiveApi, MissingFieldsNameTheFirstEmptyOneAndWriteNothing) {
  const std::string acid = NewActivity();
  // The whole record as text, compared again at the end to show that the refused edits and picture
  // uploads left it alone.
  const std::string before = Text(Api("active/detail", {{"acid", acid}}).at("data"));
  struct Case {
    const char* route;
    Params params;
    const char* msg;
  };
  // Where several fields are missing, the expected message shows the order of the checks: the
  // second create lacks both active_name and end_time, and active_name is the one named.
  const Case cases[] = {
      {"active/create", {{"active_name", "x-missing"}, {"begin_time", "1"}}, "end_time不能为空"},
      {"active/create", {{"begin_time", "1"}}, "active_name不能为空"},
      {"active/edit", {{"acid", acid}, {"begin_time", "1"}, {"end_time", "2"}}, "active_name不能为空"},
      {"active/edit", {{"active_name", "x"}, {"begin_time", "1"}, {"end_time", "2"}}, "活动id不能为空"},
      {"active/detail", {}, "活动id不能为空"},
      {"active/del", {}, "活动id不能为空"},
      {"active/uploadImg", {{"img", "upload/a.png"}}, "活动id不能为空"},
      {"active/uploadImg", {{"acid", acid}}, "图片不能为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " " + c.msg);
    auto reply = Api(c.route, c.params);
    EXPECT_EQ(Code(reply), -1);
    EXPECT_EQ(Msg(reply), c.msg);
    EXPECT_TRUE(reply.at("data").is_null());
  }
  // The first case carried this name, so a create that wrote before checking end_time would show
  // up here.
  EXPECT_TRUE(Listed("x-missing").empty());
  EXPECT_EQ(Text(Api("active/detail", {{"acid", acid}}).at("data")), before);
}

TEST_P(ActiveApi, EditDetailAndPicture) {
  const std::string acid = NewActivity();
  auto edited = Api("active/edit", {{"acid", acid}, {"active_name", "renamed <&>"}, {"begin_time", "5"},
                                    {"end_time", "6"}});
  EXPECT_EQ(Code(edited), 0);
  // An edit answers null data, while create answers an empty string; the two are not
  // interchangeable for a client.
  EXPECT_TRUE(edited.at("data").is_null());
  EXPECT_EQ(Code(Api("active/uploadImg", {{"acid", acid}, {"img", "upload/x.png"}})), 0);

  auto detail = Api("active/detail", {{"acid", acid}});
  EXPECT_EQ(Code(detail), 0);
  // The markup characters must come back exactly as sent, not escaped.
  EXPECT_EQ(DataText(detail, "active_name"), "renamed <&>");
  EXPECT_EQ(DataText(detail, "begin_time"), "5");
  EXPECT_EQ(DataText(detail, "end_time"), "6");
  EXPECT_EQ(DataText(detail, "img"), "upload/x.png");

  // An id that matches nothing answers an all-empty record.
  auto missing = Api("active/detail", {{"acid", "987654321"}});
  EXPECT_EQ(Code(missing), 0);
  EXPECT_EQ(DataText(missing, "id"), "");
  EXPECT_EQ(DataText(missing, "active_name"), "");
  EXPECT_EQ(DataText(missing, "judges_num"), "");
  // The one field here that is not empty text: a record that was not found still reports its
  // creation time as 0.
  EXPECT_EQ(DataText(missing, "create_time"), "0");
}

TEST_P(ActiveApi, RecycleAndRestore) {
  const std::string tag = "recycle-" + std::to_string(static_cast<int>(GetParam()));
  const std::string acid = NewActivity(tag);
  // Taken while the activity is live, so the comparison after each restore covers every field that
  // detail returns, status included.
  const std::string before = Text(Api("active/detail", {{"acid", acid}}).at("data"));

  for (int round = 0; round < 2; ++round) {  // both moves repeat
    SCOPED_TRACE(round);
    EXPECT_EQ(Code(Api("active/del", {{"acid", acid}})), 0);
    EXPECT_TRUE(Listed(tag).empty());
    auto recycled = Recycled();
    EXPECT_NE(std::find(recycled.begin(), recycled.end(), acid), recycled.end());
    EXPECT_EQ(DataText(Api("active/detail", {{"acid", acid}}), "status"), "0");  // still readable

    EXPECT_EQ(Code(Api("active/popRecycle", {{"acid", acid}})), 0);
    EXPECT_EQ(Listed(tag), std::vector<std::string>{acid});
    recycled = Recycled();
    EXPECT_EQ(std::find(recycled.begin(), recycled.end(), acid), recycled.end());
    EXPECT_EQ(Text(Api("active/detail", {{"acid", acid}}).at("data")), before);
  }
  // Restoring nothing, or an unknown activity, is a success that changes nothing.
  for (const std::string unknown : {"", "987654321"}) {
    // The empty id is accepted here, unlike in active/del, which refuses a missing one.
    auto reply = Api("active/popRecycle", {{"acid", unknown}});
    EXPECT_EQ(Code(reply), 0);
    EXPECT_TRUE(reply.at("data").is_null());
  }
  EXPECT_EQ(Listed(tag), std::vector<std::string>{acid});
}

TEST_P(ActiveApi, TimeStateFilter) {
  const std::string tag = "timed-" + std::to_string(static_cast<int>(GetParam()));
  // Seconds since the epoch. The windows below start and end 100000 seconds (over 27 hours) or
  // more away from this moment, so a slow run cannot move an activity into another state.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Create does not return the new id, so it is looked up by the full name; the suffixes differ,
  // which leaves one match for each.
  auto make = [&](const std::string& name, long long begin, long long end) {
    Api("active/create", {{"active_name", tag + name}, {"begin_time", std::to_string(begin)},
                          {"end_time", std::to_string(end)}});
    return Listed(tag + name).at(0);
  };
  const std::string future = make("-future", now + 100000, now + 200000);
  const std::string running = make("-running", now - 100000, now + 100000);
  const std::string ended = make("-ended", now - 200000, now - 100000);
  // Status 0 selects activities that have not begun, 1 those running now and 2 those that have
  // ended.
  EXPECT_EQ(Listed(tag, "0"), std::vector<std::string>{future});
  EXPECT_EQ(Listed(tag, "1"), std::vector<std::string>{running});
  EXPECT_EQ(Listed(tag, "2"), std::vector<std::string>{ended});
  // Status 3 and an empty status both return all three, in reverse order of creation: ended was
  // made last and so comes first.
  EXPECT_EQ(Listed(tag, "3"), (std::vector<std::string>{ended, running, future}));
  EXPECT_EQ(Listed(tag, ""), (std::vector<std::string>{ended, running, future}));
}

// TEST_P only defines the test bodies; this line registers them to run, once for each mode.
GRADE_BOTH_MODES(ActiveApi);

TEST(ActiveFixedRoutes, HtmlAndTest) {
  ServerProcess server;
  // The two routes answer the same whatever the method is.
  for (const std::string method : {"GET", "POST", "PUT"}) {
    SCOPED_TRACE(method);
    auto html = HttpRequest(server.Port(), method, "/api/v1/manage/grade/active/html");
    EXPECT_EQ(html.status, 200u);
    EXPECT_EQ(html.Header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(html.body, "<html><h1>hello world</h1></html>");
    auto test = HttpRequest(server.Port(), method, "/api/v1/manage/grade/active/test");
    EXPECT_EQ(test.status, 200u);
    EXPECT_EQ(test.body, "");
  }
  // The probe writes to standard output; give the child's pipe a moment to carry it.
  for (int i = 0; i < 50 && server.Output().find("!!!!!!\n") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The wait above gives up silently after 50 rounds of 20 ms, about one second, so this check
  // decides whether the text arrived.
  EXPECT_NE(server.Output().find("!!!!!!\n"), std::string::npos);
}

}  // namespace
}  // namespace grade::test
