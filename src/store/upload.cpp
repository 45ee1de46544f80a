#include "store/upload.hpp"

namespace grade::store {

ListResult<Upload> Upload::GetList(const Conditions& conditions, std::string_view page, std::string_view limit) {
  auto where = Table<Upload>::Match(conditions);
  if (!where) return ListResult<Upload>::Failed(where.error());
  // Only a failed count is reported; a failed list is just empty.
  ListResult<Upload> result;
  if (auto paging = ParsePaging(page, limit)) {
    if (auto rows = Table<Upload>::Select(*where, kOrder, *paging)) result.list = std::move(*rows);
  }
  if (auto count = Table<Upload>::Count(*where)) result.count = *count;
  else result.error = count.error();
  return result;
}

DbResult<Upload> Upload::Create(const Fields& fields) {
  auto upload = Table<Upload>::Fresh();
  CopyFields(upload, fields, {"name", "path", "type"});
  if (auto inserted = Table<Upload>::Insert(upload); !inserted) return inserted.error();
  return upload;
}

DbResult<void> Upload::Del(const Conditions& conditions) { return Table<Upload>::Del(conditions); }

}  // namespace grade::store
