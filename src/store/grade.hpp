// Rounds (场次) of an activity.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/table.hpp"

namespace grade::store {

struct Grade {
  std::int64_t id = 0;
  std::string acid;
  std::string sort;
  std::string name;
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_ev_grade";
  static constexpr std::string_view kOrder = "sort ASC, id ASC";

  static std::string_view TableName() { return kTable; }
  static ListResult<Grade> GetList(const Conditions& conditions, std::string_view page, std::string_view limit);
  static DbResult<Grade> Detail(const Value& id);
  // Copies acid, name and sort, and seeds the round's captions ("姓名", "项目名称"). A failed caption
  // insert is logged and returned as the error (the round stays created).
  static DbResult<Grade> Create(const Fields& fields);
  static DbResult<void> Edit(const Conditions& conditions, const Values& values);
  static DbResult<void> Del(const Conditions& conditions);
  static DbResult<void> Clear(const Conditions& conditions);
};
BOOST_DESCRIBE_STRUCT(Grade, (), (id, acid, sort, name, create_time, update_time, delete_time))

}  // namespace grade::store
