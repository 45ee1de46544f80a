// Rounds (场次) of an activity.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/table.hpp"

namespace grade::store {

struct Grade : Table<Grade> {
  std::int64_t id = 0;
  std::string acid;
  std::string sort;
  std::string name;
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_ev_grade";
  static constexpr std::string_view kOrder = "sort ASC, id ASC";

  // Copies acid, name and sort, and seeds the round's captions ("姓名", "项目名称"). A failed caption
  // insert is logged and returned as the error (the round stays created).
  static DbResult<Grade> Create(const Fields& fields);
};
BOOST_DESCRIBE_STRUCT(Grade, (), (id, acid, sort, name, create_time, update_time, delete_time))

}  // namespace grade::store
