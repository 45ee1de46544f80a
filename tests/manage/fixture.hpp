// A real server shared by the tests of one suite, run once per request mode; every test makes its own
// activity, so tests never see each other's records.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/json/object.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/manage_client.hpp"
#include "support/server_process.hpp"

namespace grade::test {

class ManageTest : public ::testing::TestWithParam<Mode> {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<ServerProcess>(); }
  static void TearDownTestSuite() { server_.reset(); }

  static ServerProcess& Server() { return *server_; }
  static unsigned short Port() { return server_->Port(); }

  boost::json::object Api(const std::string& route, const Params& params = {}) const {
    return Call(Port(), GetParam(), route, params);
  }
  boost::json::object Upload(const std::string& route, const Params& query, const std::string& bytes,
                             const std::string& file_field = "file") const {
    return CallUpload(Port(), GetParam(), route, query, "data.xlsx", bytes, file_field);
  }

  // A new activity with a unique name; its id.
  std::string NewActivity(const std::string& name = "") {
    static int serial = 0;
    const std::string unique = name.empty() ? "act-" + std::to_string(++serial) : name;
    auto created = Api("active/create", {{"active_name", unique}, {"begin_time", "1"}, {"end_time", "4102444800"}});
    EXPECT_EQ(Code(created), 0) << Msg(created);
    auto list = Api("active/getList", {{"active_name", unique}, {"limit", "1"}, {"page", "1"}});
    return Text(list.at("data").as_array().at(0).as_object().at("id"));
  }
  // Creates a record through an edit route (no id) and returns the new id.
  std::string Create(const std::string& route, const Params& params) {
    auto reply = Api(route, params);
    EXPECT_EQ(Code(reply), 0) << route << ": " << Msg(reply);
    return DataText(reply, "id");
  }

  // Rows of a query on the server's database file, columns joined by "|" (NULL as "NULL").
  static std::vector<std::string> Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((server_->DataDir() / "grade.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    std::vector<std::string> rows;
    char* error = nullptr;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int n, char** values, char**) {
          std::string row;
          for (int i = 0; i < n; ++i) {
            if (i) row += '|';
            row += values[i] ? values[i] : "NULL";
          }
          static_cast<std::vector<std::string>*>(out)->push_back(row);
          return 0;
        },
        &rows, &error);
    if (error) {
      ADD_FAILURE() << sql << ": " << error;
      sqlite3_free(error);
    }
    sqlite3_close(db);
    return rows;
  }

  // A judge's score record for a player, with one item score under it (a judge terminal's score).
  static void SeedScore(const std::string& acid, const std::string& grade_id, const std::string& player_id,
                        const std::string& judges_id, const std::string& judges_type = "0",
                        const std::string& item_id = "1") {
    Sql("INSERT INTO kt_ev_grade_log (acid, player_id, grade_id, judges_id, score, judges_type, create_time, "
        "update_time) VALUES ('" + acid + "','" + player_id + "','" + grade_id + "','" + judges_id + "',90,'" +
        judges_type + "',1,1)");
    if (item_id.empty()) return;
    Sql("INSERT INTO kt_ev_grade_log_item (acid, item_id, grade_log_id, grade_id, player_id, judges_id, score, "
        "create_time, update_time) VALUES ('" + acid + "','" + item_id + "',last_insert_rowid(),'" + grade_id +
        "','" + player_id + "','" + judges_id + "','45',1,1)");
  }
  // Live score records (player_id|judges_id) and live item scores of an activity.
  static std::vector<std::string> LiveScores(const std::string& acid) {
    return Sql("SELECT player_id, judges_id FROM kt_ev_grade_log WHERE acid = '" + acid +
               "' AND delete_time IS NULL ORDER BY id");
  }
  static std::vector<std::string> LiveItemScores(const std::string& acid) {
    return Sql("SELECT player_id, judges_id FROM kt_ev_grade_log_item WHERE acid = '" + acid +
               "' AND delete_time IS NULL ORDER BY id");
  }

 private:
  static inline std::unique_ptr<ServerProcess> server_;
};

inline std::string ModeName(const ::testing::TestParamInfo<Mode>& info) {
  return info.param == Mode::kPlain ? "Plain" : "Encrypted";
}

#define GRADE_BOTH_MODES(Suite) \
  INSTANTIATE_TEST_SUITE_P(Modes, Suite, ::testing::Values(Mode::kPlain, Mode::kEncrypted), ModeName)

}  // namespace grade::test
