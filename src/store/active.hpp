// Activities: the root record of one contest or show. Never soft-deleted; they move to and from the
// recycle bin through status.
#pragma once

#include <boost/describe/class.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/table.hpp"

namespace grade::store {

struct Active : Table<Active> {
  std::string id;  // decimal text of the integer id
  std::string active_name;
  std::string customer_id;  // always "1"
  std::string begin_time;   // Unix seconds as text
  std::string end_time;
  std::string status;  // "1" live, "0" in the recycle bin
  std::string img;
  std::string judges_num;  // computed: live judges of the activity
  std::string active_no;   // computed: copy of id
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_active";
  static constexpr std::string_view kOrder = "id DESC";
  static constexpr std::array<std::string_view, 2> kComputed{"judges_num", "active_no"};
  // Created live, without a picture.
  static constexpr std::array<ColumnDefault, 2> kDefaults{{{"status", "1", true}, {"img", "", true}}};

  // Live activities of customer 1, newest first, one page. state "0" not begun, "1" running, "2" ended
  // (strict comparisons with now), anything else no time filter; a non-empty name is a LIKE substring.
  static ListResult<Active> GetList(const Value& state, std::string_view name, std::string_view limit,
                                    std::string_view page);
  static ListResult<Active> GetRecycle(std::string_view limit, std::string_view page);
  static DbResult<void> PopRecycle(std::string_view id);
  // The system's own names of Detail (whatever the status; not found: "record not found", the all-empty
  // record being Active{}) and Edit.
  static DbResult<Active> GetActive(const Value& id) { return Detail(id); }
  static DbResult<void> UpdateActive(const Conditions& conditions, const Values& values) {
    return Edit(conditions, values);
  }
  // Only the error: the page finds a new activity through the list.
  static DbResult<void> Create(const Fields& fields) {
    if (auto created = Table<Active>::Create(fields); !created) return created.error();
    return {};
  }
  // Moves the matching activities to the recycle bin; nothing of theirs is touched.
  static DbResult<void> Del(const Conditions& conditions);
  // Sets img to values' img (empty when absent); update_time is left alone.
  static DbResult<void> UploadImg(const Conditions& conditions, const Values& values);
  // The custom style sheets live in the activity's settings; this changes nothing.
  static DbResult<void> DiyCss(const Conditions& conditions, const Values& values);
  static DbResult<void> AfterFind(Active& active);
};
BOOST_DESCRIBE_STRUCT(Active, (),
                      (id, active_name, customer_id, begin_time, end_time, status, img, judges_num, active_no,
                       create_time, update_time, delete_time))

}  // namespace grade::store
