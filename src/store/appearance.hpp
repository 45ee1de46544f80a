// What the four appearance records share: per-activity rows created with column defaults.
#pragma once

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "store/store_log.hpp"
#include "store/table.hpp"

namespace grade::store {

using ColumnDefault = std::pair<std::string_view, std::string_view>;

// Inserts a row whose text columns come from the field map when the key is present and otherwise from
// the defaults (empty text when none is listed); keys in `ignored` always take the default.
template <class R>
DbResult<R> CreateWithDefaults(const Fields& fields, std::span<const ColumnDefault> defaults,
                               std::initializer_list<std::string_view> ignored = {}) {
  auto record = Table<R>::Fresh();
  boost::mp11::mp_for_each<typename Table<R>::Members>([&](auto member) {
    using D = decltype(member);
    auto& field = record.*D::pointer;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, std::string>) {
      const std::string_view name = D::name;
      bool skip = false;
      for (auto key : ignored) skip = skip || key == name;
      if (!skip && fields.Has(name)) {
        field = fields.Text(name);
        return;
      }
      for (const auto& [column, value] : defaults) {
        if (column == name) field = std::string(value);
      }
    }
  });
  if (auto inserted = Table<R>::Insert(record); !inserted) return inserted.error();
  return record;
}

// The activity's row; a missing one is created from {acid} alone, every other column taking its default.
template <class R>
DbResult<R> DetailOrCreate(const Value& acid, DbResult<R> (*create)(const Fields&)) {
  auto found = Table<R>::DetailByCon({{"acid", acid}});
  if (found || !IsNotFound(found.error())) return found;
  auto created = create({{"acid", acid}});
  if (!created) LogError(created.error());
  return created;
}

}  // namespace grade::store
