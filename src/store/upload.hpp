// Uploaded files.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/table.hpp"

namespace grade::store {

struct Upload : Table<Upload> {
  std::string id;  // decimal text of the integer id
  std::string name;
  std::string path;
  std::string type;
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_ev_upload";
  static constexpr std::string_view kOrder = "id DESC";

  // Newest first, one page; the error returned is the count's (a bad limit gives an empty list, no error).
  static ListResult<Upload> GetList(const Conditions& conditions, std::string_view page, std::string_view limit);
};
BOOST_DESCRIBE_STRUCT(Upload, (), (id, name, path, type, create_time, update_time, delete_time))

}  // namespace grade::store
