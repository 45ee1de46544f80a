// A full disk under the real binary: its data directory sits on a small tmpfs of its own, which a filler
// file then takes to the last page. Every write that cannot land must be answered as an error (a judge
// hears the score was not stored, the big screen hears nothing, management gets code -1), reads keep
// working, and once space returns the same process stores again. Mounting needs the privilege to mount;
// without it the case is skipped and says why.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <boost/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "reliability/show.hpp"
#include "support/clients.hpp"
#include "support/db_file.hpp"
#include "support/manage_client.hpp"
#include "support/server_process.hpp"

namespace grade::reliability {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

// A tmpfs of a fixed size on a fresh folder, unmounted (lazily, should a file still be open) at the end.
class Tmpfs {
 public:
  explicit Tmpfs(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", dir_.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) mounted_ = true;
    else error_ = std::strerror(errno);
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(dir_.Path().c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  const fs::path& Path() const { return dir_.Path(); }

 private:
  test::TempDir dir_;
  bool mounted_ = false;
  std::string error_;
};

// Writes a file until the file system refuses another byte; false when it never did.
bool Fill(const fs::path& file) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return false;
  std::setvbuf(out, nullptr, _IONBF, 0);
  const std::vector<char> chunk(1 << 20, 'x');
  bool full = false;
  // 1 MiB pieces, then single pages, then single bytes: nothing is left for anyone else.
  for (std::size_t size : {chunk.size(), std::size_t{4096}, std::size_t{1}}) {
    for (int i = 0; i < 1 << 16; ++i) {
      if (std::fwrite(chunk.data(), 1, size, out) != size) {
        full = errno == ENOSPC;
        std::clearerr(out);
        break;
      }
    }
  }
  std::fclose(out);
  return full;
}

// A 1x1 PNG: what the picture upload is for.
std::string TinyPng() {
  static const unsigned char bytes[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
      0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
      0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

json::object Parse(const std::string& text) {
  json::error_code ec;
  auto value = json::parse(text, ec);
  return !ec && value.is_object() ? value.as_object() : json::object{};
}

bool IsRoute(const json::object& msg, const char* class_name, const char* type) {
  const auto* route = msg.if_contains("route");
  return route && route->is_object() && route->as_object().if_contains("class") &&
         route->as_object().at("class") == class_name && route->as_object().if_contains("type") &&
         route->as_object().at("type") == type;
}

// The next message of a route (others skipped); fails the test when none arrives in time.
json::object Next(test::WsClient& ws, const char* class_name, const char* type) {
  for (int skipped = 0; skipped < 100; ++skipped) {
    auto text = ws.Read(20s);
    if (!text) break;
    auto msg = Parse(*text);
    if (IsRoute(msg, class_name, type)) return msg;
  }
  ADD_FAILURE() << "no " << class_name << "/" << type << " message";
  return {};
}

json::object Ask(test::WsClient& ws, const std::string& text, const char* class_name, const char* type) {
  ws.Send(text);
  return Next(ws, class_name, type);
}

std::string Text(const json::value& v) { return v.is_string() ? std::string(v.as_string()) : json::serialize(v); }

const std::string kStoreFailed =
    R"({"code":-1,"count":0,"msg":"分数保存失败","data":null,"route":{"class":"GradeH5","type":"score"}})";

TEST(FullDisk, EveryFailedWriteIsAnsweredAndWritesResumeWhenSpaceReturns) {
  Tmpfs disk(16 << 20);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.Error() << "); run as root to test a full disk";

  test::ServerProcess::Options options;
  options.app_data = disk.Path();
  test::ServerProcess server(options);
  const auto db_file = server.DataDir() / "grade.db";
  const Show show = SeedShow(db_file, 2, 1, 3);
  const auto& judge = show.judges.at(0);

  test::WsClient screen(server.Port()), phone(server.Port());
  ASSERT_EQ(Ask(screen, ScreenIni(show), "GradePc", "ini").at("code"), 0);
  ASSERT_EQ(Ask(screen, ScreenSwitchPlayer(show, show.players[0]), "GradePc", "switchPlayer").at("code"), 0);
  for (int tries = 0; tries < 3; ++tries) {
    auto started = Ask(screen, ScreenStart(show), "GradePc", "start");
    if (Text(started.at("data").at("pause")) == "1") break;
  }
  ASSERT_EQ(Ask(phone, JudgeIni(show, judge), "GradeH5", "ini").at("code"), 0);

  std::int64_t next_score = 1;
  std::vector<std::int64_t> stored_scores;
  // One score; true when stored. Any answer other than the push of the score or the failure fails the test.
  auto score = [&]() -> std::optional<bool> {
    const auto value = next_score++;
    phone.Send(JudgeScore(show, judge, value));
    for (int skipped = 0; skipped < 100; ++skipped) {
      auto text = phone.Read(20s);
      if (!text) break;
      auto msg = Parse(*text);
      if (!IsRoute(msg, "GradeH5", "score")) continue;
      if (*text == kStoreFailed) return false;
      if (msg.at("code") == 0 && Text(msg.at("data").at("score")) == std::to_string(value)) {
        stored_scores.push_back(value);
        return true;
      }
      ADD_FAILURE() << "score " << value << " answered " << *text;
      return std::nullopt;
    }
    ADD_FAILURE() << "score " << value << " not answered";
    return std::nullopt;
  };
  // Management writes: a judge, a picture.
  auto add_judge = [&] {
    return test::Call(server.Port(), test::Mode::kPlain, "gradeJudges/edit",
                      {{"acid", show.acid}, {"info", "新评委"}, {"sort", "9"}});
  };
  auto upload = [&] {
    return test::CallUpload(server.Port(), test::Mode::kPlain, "upload/img", {}, "dot.png", TinyPng(), "img");
  };

  ASSERT_EQ(score(), true);
  ASSERT_TRUE(Fill(disk.Path() / "filler")) << "the tmpfs never filled";

  // The log grows with each write: the first commits may still fit in its last page, later ones cannot.
  int stored_while_full = 0, refused = 0;
  for (int i = 0; i < 300 && refused < 5; ++i) {
    auto stored = score();
    ASSERT_TRUE(stored.has_value());
    if (*stored) ++stored_while_full;
    else ++refused;
  }
  ASSERT_EQ(refused, 5) << "no score was refused on a full disk (" << stored_while_full << " stored)";

  auto judge_refused = add_judge();
  EXPECT_EQ(test::Code(judge_refused), -1) << json::serialize(judge_refused);
  auto upload_refused = upload();
  EXPECT_EQ(test::Code(upload_refused), -1) << json::serialize(upload_refused);
  // Reads go on: the judges list, and a judge's ranking.
  auto judges = test::Call(server.Port(), test::Mode::kPlain, "gradeJudges/getList", {{"acid", show.acid}});
  EXPECT_EQ(test::Code(judges), 0) << json::serialize(judges);
  EXPECT_EQ(judges.at("count"), 1);
  EXPECT_EQ(Ask(phone, Request("GradeH5", "rank", R"("acid":)" + Quoted(show.acid)), "GradeH5", "rank").at("code"), 0);

  // Space returns; the same process stores again.
  fs::remove(disk.Path() / "filler");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(score(), true);
  auto judge_added = add_judge();
  EXPECT_EQ(test::Code(judge_added), 0) << json::serialize(judge_added);
  auto uploaded = upload();
  EXPECT_EQ(test::Code(uploaded), 0) << json::serialize(uploaded);
  EXPECT_TRUE(server.Running());

  // The big screen got a push for each stored score, and none for a refused one.
  for (std::size_t i = 0; i < stored_scores.size(); ++i) {
    auto pushed = Next(screen, "GradeH5", "score");
    EXPECT_EQ(Text(pushed.at("data").at("score")), std::to_string(stored_scores[i]));
  }

  test::DbFile db(db_file);
  EXPECT_EQ(db.IntegrityCheck(), "ok");
  const std::string of_judge =
      " WHERE delete_time IS NULL AND judges_id = '" + judge + "' AND player_id = '" + show.players[0] + "'";
  EXPECT_EQ(db.Value("SELECT CAST(score AS INTEGER) FROM kt_ev_grade_log" + of_judge),
            std::to_string(stored_scores.back()));
  std::map<std::string, std::string> items, expected_items;
  for (const auto& row : db.Query("SELECT item_id, score FROM kt_ev_grade_log_item" + of_judge))
    items[row[0].value_or("")] = row[1].value_or("");
  for (std::size_t i = 0; i < show.items.size(); ++i)
    expected_items[show.items[i]] = ItemScoreOf(stored_scores.back(), i);
  EXPECT_EQ(items, expected_items);
  EXPECT_EQ(db.Value("SELECT count(*) FROM kt_ev_grade_judges WHERE delete_time IS NULL AND acid = '" + show.acid + "'"),
            "2");
  std::cout << "[ disk     ] " << stored_while_full << " scores stored after the disk filled, then " << refused
            << " refused\n";
}

}  // namespace
}  // namespace grade::reliability
