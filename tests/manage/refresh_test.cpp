// Refresh notices: in process through the real hub, and end to end to connected screens.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "build_paths.hpp"
#include "manage/fixture.hpp"
#include "manage/refresh.hpp"
#include "store/database.hpp"
#include "store/grade_judges.hpp"
#include "support/clients.hpp"
#include "ws/room_contain.hpp"

namespace grade::test {
namespace {

namespace fs = std::filesystem;

const std::string kH5Notice =
    R"({"code":0,"count":0,"msg":"success","data":null,"route":{"class":"GradeH5","type":"refersh"}})";
const std::string kPcNotice =
    R"({"code":0,"count":0,"msg":"success","data":null,"route":{"class":"GradePc","type":"refersh"}})";

// Every message the members of the hub receive, as "room: text", in the order the hub queued them.
class Recorder {
 public:
  void Add(const std::string& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
    cv_.notify_all();
  }
  // Waits (bounded) until n entries arrived, then returns them all and starts over.
  std::vector<std::string> Take(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return entries_.size() >= n; });
    return std::exchange(entries_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> entries_;
};

class Member : public ws::Send {
 public:
  Member(Recorder& recorder, std::string room) : recorder_(recorder) { SetRoom(room, room + "-member"); }
  void Push(ws::Message msg) override { recorder_.Add(RoomId() + ": " + *msg); }

 private:
  Recorder& recorder_;
};

// The template database in a temporary folder, installed as the process's handle.
class TempDb {
 public:
  TempDb() {
    fs::copy_file(fs::path(kDistDir) / "sqlite" / "grade.db", dir_.Path() / "grade.db");
    auto db = store::Database::Open(dir_.Path() / "grade.db");
    if (!db) throw std::runtime_error(db.error().message);
    store::SetGradeDB(std::move(*db));
  }
  ~TempDb() { store::SetGradeDB(nullptr); }

 private:
  TempDir dir_;
};

TEST(RefreshNotice, JudgesInSortOrderThenTheBigScreen) {
  TempDb db;
  auto judge = [](const char* acid, const char* sort) {
    return std::to_string(store::GradeJudges::Create({{"acid", acid}, {"sort", sort}, {"info", "j"}})->id);
  };
  const std::string late = judge("41", "20"), first = judge("41", "3"), second = judge("41", "3");
  const std::string stranger = judge("42", "1");

  Recorder recorder;
  std::vector<std::shared_ptr<Member>> members;
  for (const auto& room : {"h5_room-" + late, "h5_room-" + first, "h5_room-" + second, "h5_room-" + stranger,
                           std::string("pc_room-41"), std::string("pc_room-42"), std::string("pc_room-43")}) {
    members.push_back(std::make_shared<Member>(recorder, room));
    ws::NewRoomContain().Register(members.back());
  }
  auto h5 = [](const std::string& id) { return "h5_room-" + id + ": " + kH5Notice; };

  manage::NoticeRefersh("41");
  EXPECT_EQ(recorder.Take(4), (std::vector<std::string>{h5(first), h5(second), h5(late), "pc_room-41: " + kPcNotice}));
  manage::EditRefersh("41");
  EXPECT_EQ(recorder.Take(4), (std::vector<std::string>{h5(first), h5(second), h5(late), "pc_room-41: " + kPcNotice}));
  manage::H5Refersh("41");
  EXPECT_EQ(recorder.Take(3), (std::vector<std::string>{h5(first), h5(second), h5(late)}));

  // Without judges only the big screen hears of it; a room nobody joined is simply dropped.
  manage::NoticeRefersh("43");
  manage::NoticeRefersh("44");
  manage::PcRefersh("42");  // a marker: everything sent before it has been handled
  EXPECT_EQ(recorder.Take(2), (std::vector<std::string>{"pc_room-43: " + kPcNotice, "pc_room-42: " + kPcNotice}));

  // When the judges cannot be read, the full notice sends nothing while the edit variant still tells the
  // big screen.
  store::SetGradeDB(nullptr);
  manage::NoticeRefersh("41");
  manage::EditRefersh("41");
  manage::PcRefersh("42");
  EXPECT_EQ(recorder.Take(2), (std::vector<std::string>{"pc_room-41: " + kPcNotice, "pc_room-42: " + kPcNotice}));

  for (auto& member : members) ws::NewRoomContain().Unregister(member);
}

// A screen of the live channel: a connection that joined its room, with the show's own pushes skipped.
class Screen {
 public:
  Screen(unsigned short port, const std::string& ini) : client_(port) {
    client_.Send(ini);
    Drain();
  }
  // The next refresh notice, or what arrived instead of one.
  std::string NextNotice() {
    for (int i = 0; i < 20; ++i) {
      auto text = client_.Read(std::chrono::seconds(5));
      if (!text) return "(nothing)";
      if (text->find("\"type\":\"refersh\"") != std::string::npos) return *text;
    }
    return "(no notice among 20 messages)";
  }
  // Reads until the connection answers a ping, so that pushes caused earlier are consumed; the number of
  // refresh notices among them.
  int Drain() {
    client_.Send("ping");
    int notices = 0;
    for (int i = 0; i < 50; ++i) {
      auto text = client_.Read(std::chrono::seconds(5));
      if (!text || *text == "pong") break;
      notices += text->find("\"type\":\"refersh\"") != std::string::npos;
    }
    return notices;
  }

 private:
  WsClient client_;
};

class RefreshEndToEnd : public ManageTest {};

TEST_P(RefreshEndToEnd, ConnectedJudgesAndBigScreenReload) {
  const std::string acid = NewActivity();
  const std::string grade_id = Create("grade/edit", {{"acid", acid}, {"name", "r"}, {"sort", "1"}});
  const std::string j1 = Create("gradeJudges/edit", {{"acid", acid}, {"sort", "2"}, {"info", "j1"}});
  const std::string j2 = Create("gradeJudges/edit", {{"acid", acid}, {"sort", "1"}, {"info", "j2"}});

  Screen big_screen(Port(), R"({"route":{"class":"GradePc","type":"ini"},"acid":")" + acid + "\"}");
  Screen judge1(Port(), R"({"route":{"class":"GradeH5","type":"ini"},"acid":")" + acid + R"(","judges_id":")" +
                            j1 + "\"}");
  Screen judge2(Port(), R"({"route":{"class":"GradeH5","type":"ini"},"acid":")" + acid + R"(","judges_id":")" +
                            j2 + "\"}");

  const std::string player = Create("gradePlayer/edit", {{"acid", acid}, {"grade_id", grade_id}, {"sort", "1"},
                                                          {"column_1", "A"}});
  const std::string info_id = DataText(Api("gradePlayerInfo/detail", {{"grade_id", grade_id}, {"acid", acid}}), "id");
  struct Case {
    const char* route;
    Params params;
  };
  const Case cases[] = {
      {"gradePlayer/edit", {{"acid", acid}, {"id", player}, {"grade_id", grade_id}, {"sort", "2"}, {"column_1", "A"}}},
      {"gradeJudges/edit", {{"acid", acid}, {"id", j1}, {"sort", "2"}, {"info", "j1b"}}},
      {"gradePlayerInfo/edit", {{"acid", acid}, {"id", info_id}, {"grade_id", grade_id}, {"column_1", "号"}}},
  };
  // The player created above sent one already.
  EXPECT_EQ(judge1.NextNotice(), kH5Notice);
  EXPECT_EQ(judge2.NextNotice(), kH5Notice);
  EXPECT_EQ(big_screen.NextNotice(), kPcNotice);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    // A refused edit sends nothing: the next notice each screen gets is the one of the accepted edit.
    auto refused = Api(c.route, {{"acid", acid}, {"grade_id", grade_id}});
    EXPECT_EQ(Code(refused), -1);
    EXPECT_EQ(Code(Api(c.route, c.params)), 0);
    EXPECT_EQ(judge1.NextNotice(), kH5Notice);
    EXPECT_EQ(judge2.NextNotice(), kH5Notice);
    EXPECT_EQ(big_screen.NextNotice(), kPcNotice);
  }
  for (auto* screen : {&judge1, &judge2, &big_screen}) EXPECT_EQ(screen->Drain(), 0);
  // Deletes, clears and imports send none.
  Api("gradePlayer/del", {{"acid", acid}, {"id", player}});
  Api("gradePlayer/clear", {{"acid", acid}, {"grade_id", grade_id}});
  Upload("gradePlayer/import", {{"acid", acid}, {"grade_id", grade_id}}, "not a workbook");
  Api("gradePlayer/edit", {{"acid", acid}, {"grade_id", grade_id}, {"sort", "1"}, {"column_1", "B"}});
  // A notice goes through the room hub while a pong comes straight from the connection, so the pong may
  // overtake it: wait for the edit's notice first, then nothing may be left.
  EXPECT_EQ(judge1.NextNotice(), kH5Notice);
  EXPECT_EQ(big_screen.NextNotice(), kPcNotice);
  EXPECT_EQ(judge1.Drain(), 0);
  EXPECT_EQ(big_screen.Drain(), 0);
}

GRADE_BOTH_MODES(RefreshEndToEnd);

}  // namespace
}  // namespace grade::test
