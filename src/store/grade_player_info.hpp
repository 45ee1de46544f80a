// Captions of the five player columns of one round.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/table.hpp"

namespace grade::store {

struct GradePlayerInfo : Table<GradePlayerInfo> {
  std::int64_t id = 0;
  std::string acid;
  std::string grade_id;
  std::string column_1;
  std::string column_2;
  std::string column_3;
  std::string column_4;
  std::string column_5;
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_ev_grade_player_info";
  static constexpr std::string_view kOrder = "id DESC";

  // Newest first; no count.
  static DbResult<std::vector<GradePlayerInfo>> GetList(const Conditions& conditions);
  // The round's captions; a round without any gets "选手编号", "选手姓名" created (a failed insert is
  // logged and returned as the error).
  static DbResult<GradePlayerInfo> Detail(const Value& grade_id, const Value& acid);
};
BOOST_DESCRIBE_STRUCT(GradePlayerInfo, (),
                      (id, acid, grade_id, column_1, column_2, column_3, column_4, column_5, create_time,
                       update_time, delete_time))

}  // namespace grade::store
