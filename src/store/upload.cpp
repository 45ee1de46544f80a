#include "store/upload.hpp"

namespace grade::store {

ListResult<Upload> Upload::GetList(const Conditions& conditions, std::string_view page, std::string_view limit) {
  auto where = Match(conditions);
  if (!where) return ListResult<Upload>::Failed(where.error());
  // Only a failed count is reported; a failed list is just empty.
  ListResult<Upload> result;
  if (auto paging = ParsePaging(page, limit)) {
    if (auto rows = Select(*where, kOrder, *paging)) result.list = std::move(*rows);
  }
  if (auto count = Count(*where)) result.count = *count;
  else result.error = count.error();
  return result;
}

}  // namespace grade::store
