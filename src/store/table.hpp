// The record operations every table shares, written once over the described fields of a record type.
//
// A record type is a BOOST_DESCRIBE_STRUCT deriving from Table<itself>, so that the shared operations are
// its own static members; it declares only what is its own, and a declaration of the same name hides the
// shared one. Its fields are its columns in table order, with computed fields (filled after loading, never
// written) among them. It states:
//   static constexpr std::string_view kTable;              the table name
//   static constexpr std::string_view kOrder;              the ORDER BY of its lists
//   static constexpr std::array<std::string_view, N> kComputed;   (optional) fields that are not columns
//   static constexpr std::array<ColumnDefault, N> kDefaults;      (optional) text columns of a fresh record
//   static DbResult<void> AfterFind(R&);                   (optional) the after-load step
// Fields are std::string (text), std::int64_t (int, time) or std::optional<std::int64_t> (delete_time).
#pragma once

#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/database.hpp"
#include "store/store_log.hpp"
#include "store/value.hpp"

namespace grade::store {

// A list with the count of all matching records and the error of the list query.
template <class T>
struct ListResult {
  std::vector<T> list;
  std::int64_t count = 0;
  std::optional<DbError> error;

  static ListResult Failed(DbError e) {
    ListResult result;
    result.error = std::move(e);
    return result;
  }
};

// The value of a text column in a fresh record. Create takes the field map's value over it, unless it is
// fixed: then the record always starts with it.
struct ColumnDefault {
  std::string_view column;
  std::string_view value;
  bool fixed = false;
};

// LIMIT and OFFSET of a page; -1 is no limit.
struct Paging {
  std::int64_t limit = -1;
  std::int64_t offset = 0;
};

// offset = (page - 1) * limit, each text read as an integer or 0; a negative offset means the first
// page. The limit must be an integer (else an error); a negative one means no limit.
DbResult<Paging> ParsePaging(std::string_view page, std::string_view limit);

// A WHERE clause under construction with its bound values, in order.
struct Where {
  std::string sql;
  std::vector<Value> binds;
  Where& And(std::string_view clause, std::initializer_list<Value> values = {}) {
    if (!sql.empty()) sql += " AND ";
    sql += clause;
    binds.insert(binds.end(), values.begin(), values.end());
    return *this;
  }
};

namespace detail {

// The described fields of a record type, named where they are used: Table<R> is a base of R, so it is
// instantiated before R is complete.
template <class R>
using FieldsOf = boost::describe::describe_members<R, boost::describe::mod_public>;

// Binds values from index first on; returns the next free index.
int BindAll(Statement& st, const std::vector<Value>& values, int first = 1);
// Steps a statement without rows to its end.
DbResult<void> RunToEnd(Statement& st);
DbResult<void> Run(std::string_view sql, const std::vector<Value>& binds);
// Double-quoted SQL identifier (names are checked against a record's fields before they get here).
std::string Quote(std::string_view name);
DbError UnknownColumn(std::string_view table, std::string_view name);

template <class R>
constexpr bool IsComputed(std::string_view name) {
  if constexpr (requires { R::kComputed; }) {
    for (auto computed : R::kComputed) {
      if (computed == name) return true;
    }
  }
  return false;
}

// Every default names a text field of the record.
template <class R>
constexpr bool DefaultsNameTextFields() {
  if constexpr (requires { R::kDefaults; }) {
    for (const auto& column_default : R::kDefaults) {
      bool named = false;
      boost::mp11::mp_for_each<FieldsOf<R>>([&](auto member) {
        using D = decltype(member);
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(std::declval<R&>().*D::pointer)>, std::string>)
          named = named || column_default.column == D::name;
      });
      if (!named) return false;
    }
  }
  return true;
}

template <class T>
void ReadField(const Statement& st, int col, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    out = st.Text(col);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    out = st.Int(col);
  } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
    if (st.IsNull(col)) out.reset();
    else out = st.Int(col);
  } else {
    static_assert(sizeof(T) == 0, "record fields are text, integers or the nullable delete time");
  }
}

template <class T>
Value FieldValue(const T& field) {
  if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
    return field ? Value(*field) : Value();
  } else {
    return Value(field);
  }
}

}  // namespace detail

template <class R>
class Table {
 public:
  static constexpr std::string_view Name() { return R::kTable; }
  static constexpr std::string_view TableName() { return R::kTable; }
  // Whether the record type's Del also deletes the score records that name the record.
  static constexpr bool kDelTakesScores = false;

  // The columns in field order (computed fields left out).
  static const std::vector<std::string>& Columns() {
    static const std::vector<std::string> columns = [] {
      std::vector<std::string> names;
      boost::mp11::mp_for_each<detail::FieldsOf<R>>([&](auto member) {
        if constexpr (!detail::IsComputed<R>(decltype(member)::name)) names.emplace_back(decltype(member)::name);
      });
      return names;
    }();
    return columns;
  }

  static bool IsColumn(std::string_view name) {
    for (const auto& column : Columns()) {
      if (column == name) return true;
    }
    return false;
  }

  // Equality per condition (IS NULL for a null value) and the live-record condition. Condition keys
  // are fixed by the calling code; one that names no column is a programming error, reported as such.
  static DbResult<Where> Match(const Conditions& conditions) {
    Where where;
    for (const auto& [name, value] : conditions) {
      if (!IsColumn(name)) return detail::UnknownColumn(Name(), name);
      if (value.IsNull()) where.And(detail::Quote(name) + " IS NULL");
      else where.And(detail::Quote(name) + " = ?", {value});
    }
    where.And("delete_time IS NULL");
    return where;
  }

  // Matching rows in the given order, one page of them; each loaded record runs its after-load step.
  static DbResult<std::vector<R>> Select(const Where& where, std::string_view order, Paging paging = {}) {
    auto conn = CurrentConnection();
    if (!conn) return conn.error();
    std::string sql = "SELECT " + SelectList() + " FROM " + std::string(Name()) + " WHERE " + where.sql;
    if (!order.empty()) sql += " ORDER BY " + std::string(order);
    sql += " LIMIT ? OFFSET ?";
    std::vector<R> rows;
    {
      Statement st(**conn, sql);
      if (!st.Ok()) return st.PrepareError();
      int next = detail::BindAll(st, where.binds);
      st.Bind(next, paging.limit);
      st.Bind(next + 1, paging.offset);
      int rc;
      while ((rc = st.Step()) == SQLITE_ROW) Read(st, rows.emplace_back());
      if (rc != SQLITE_DONE) return st.Error();
    }
    // After the statement is released, so after-load lookups never nest inside it.
    for (auto& row : rows) RunAfterFind(row);
    return rows;
  }

  static DbResult<std::int64_t> Count(const Where& where) {
    auto conn = CurrentConnection();
    if (!conn) return conn.error();
    Statement st(**conn, "SELECT count(*) FROM " + std::string(Name()) + " WHERE " + where.sql);
    if (!st.Ok()) return st.PrepareError();
    detail::BindAll(st, where.binds);
    if (st.Step() != SQLITE_ROW) return st.Error();
    return st.Int(0);
  }

  // One page in the type's order, with the count of every matching record. A limit that is not an
  // integer fails the list (empty, with the error) while the count is still computed.
  static ListResult<R> Page(const Where& where, std::string_view page, std::string_view limit) {
    ListResult<R> result;
    if (auto paging = ParsePaging(page, limit); !paging) {
      result.error = paging.error();
    } else if (auto rows = Select(where, R::kOrder, *paging); !rows) {
      result.error = rows.error();
    } else {
      result.list = std::move(*rows);
    }
    if (auto count = Count(where)) result.count = *count;
    return result;
  }

  // Every matching record in the type's order; the count is their number.
  static ListResult<R> All(const Where& where) {
    ListResult<R> result;
    if (auto rows = Select(where, R::kOrder)) {
      result.list = std::move(*rows);
      result.count = static_cast<std::int64_t>(result.list.size());
    } else {
      result.error = rows.error();
    }
    return result;
  }

  // Every matching row is read into the same record, so the last one the database returns wins.
  static DbResult<R> Last(const Where& where) {
    auto conn = CurrentConnection();
    if (!conn) return conn.error();
    R record{};
    bool found = false;
    {
      Statement st(**conn, "SELECT " + SelectList() + " FROM " + std::string(Name()) + " WHERE " + where.sql);
      if (!st.Ok()) return st.PrepareError();
      detail::BindAll(st, where.binds);
      int rc;
      while ((rc = st.Step()) == SQLITE_ROW) {
        Read(st, record);
        found = true;
      }
      if (rc != SQLITE_DONE) return st.Error();
    }
    if (!found) return NotFoundError();
    RunAfterFind(record);
    return record;
  }

  // Every column but id, quoted and joined: the column list of inserts and of copies between tables.
  static const std::string& InsertColumns() {
    static const std::string names = [] {
      std::string joined;
      for (const auto& column : Columns()) {
        if (column == "id") continue;
        if (!joined.empty()) joined += ",";
        joined += detail::Quote(column);
      }
      return joined;
    }();
    return names;
  }

  // Writes every column but id (texts as held, delete_time NULL when unset) and reads the new id back.
  static DbResult<void> Insert(R& record) {
    if (auto done = InsertInto(Name(), record); !done) return done;
    auto conn = CurrentConnection();
    if (!conn) return conn.error();
    auto id = sqlite3_last_insert_rowid((*conn)->Raw());
    if constexpr (std::is_same_v<decltype(record.id), std::string>) record.id = std::to_string(id);
    else record.id = id;
    return {};
  }

  // Insert into another table of the same columns (a staging table); no id is read back.
  static DbResult<void> InsertInto(std::string_view table, const R& record) {
    return RunInsert("INSERT INTO " + std::string(table) + " (" + InsertColumns() + ") VALUES (" + Placeholders() + ")",
                     record, {});
  }

  // Inserts the record only when no row matches the clause, in one statement: a writing statement looks
  // while it holds the database's write lock, so callers racing on other connections insert one row.
  static DbResult<void> InsertUnlessAny(const R& record, const Where& where) {
    return RunInsert("INSERT INTO " + std::string(Name()) + " (" + InsertColumns() + ") SELECT " + Placeholders() +
                         " WHERE NOT EXISTS (SELECT 1 FROM " + std::string(Name()) + " WHERE " + where.sql + ")",
                     record, where.binds);
  }

  // Writes the values whose keys name a column; with none left nothing is written.
  static DbResult<void> Update(const Where& where, const Values& values) {
    std::string set;
    std::vector<Value> binds;
    for (const auto& [name, value] : values) {
      if (!IsColumn(name)) continue;
      if (!set.empty()) set += ",";
      set += detail::Quote(name) + " = ?";
      binds.push_back(value);
    }
    if (set.empty()) return {};
    binds.insert(binds.end(), where.binds.begin(), where.binds.end());
    return detail::Run("UPDATE " + std::string(Name()) + " SET " + set + " WHERE " + where.sql, binds);
  }

  static DbResult<void> SoftDelete(const Where& where) {
    std::vector<Value> binds{Value(Now())};
    binds.insert(binds.end(), where.binds.begin(), where.binds.end());
    // Appended piece by piece: g++ 12 reports "UPDATE " + std::string(...) falsely under -Warray-bounds.
    std::string sql = "UPDATE ";
    sql.append(Name()).append(" SET delete_time = ? WHERE ").append(where.sql);
    return detail::Run(sql, binds);
  }

  // The operation shapes shared by the record types.

  static ListResult<R> GetList(const Conditions& conditions, std::string_view page, std::string_view limit) {
    auto where = Match(conditions);
    if (!where) return ListResult<R>::Failed(where.error());
    return Page(*where, page, limit);
  }

  static ListResult<R> GetList(const Conditions& conditions) {
    auto where = Match(conditions);
    if (!where) return ListResult<R>::Failed(where.error());
    return All(*where);
  }

  static DbResult<R> Detail(const Value& id) { return DetailByCon({{"id", id}}); }

  static DbResult<R> DetailByCon(const Conditions& conditions) {
    auto where = Match(conditions);
    if (!where) return where.error();
    return Last(*where);
  }

  // Updates the matching live records without touching update_time.
  static DbResult<void> Set(const Conditions& conditions, const Values& values) {
    auto where = Match(conditions);
    if (!where) return where.error();
    return Update(*where, values);
  }

  // Updates the matching live records and stamps update_time, even when no other key names a column.
  static DbResult<void> Edit(const Conditions& conditions, const Values& values) {
    Values stamped = values;
    stamped.Set("update_time", Now());
    return Set(conditions, stamped);
  }

  static DbResult<void> Del(const Conditions& conditions) {
    auto where = Match(conditions);
    if (!where) return where.error();
    return SoftDelete(*where);
  }

  static DbResult<void> Clear(const Conditions& conditions) { return Del(conditions); }

  // A record holding the creation stamps (create_time = update_time = now, live) and the defaults.
  static R Fresh() {
    static_assert(detail::DefaultsNameTextFields<R>(), "a default names no text field of the record");
    R record{};
    record.create_time = record.update_time = Now();
    if constexpr (requires { R::kDefaults; }) {
      boost::mp11::mp_for_each<detail::FieldsOf<R>>([&](auto member) {
        using D = decltype(member);
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(record.*D::pointer)>, std::string>) {
          for (const auto& column_default : R::kDefaults) {
            if (column_default.column == D::name) record.*D::pointer = std::string(column_default.value);
          }
        }
      });
    }
    return record;
  }

  // A fresh record with every text column that the field map names, unless its default is fixed.
  static R FromFields(const Fields& fields) {
    R record = Fresh();
    boost::mp11::mp_for_each<detail::FieldsOf<R>>([&](auto member) {
      using D = decltype(member);
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(record.*D::pointer)>, std::string> &&
                    !detail::IsComputed<R>(D::name)) {
        if (std::string_view(D::name) == "id" || IsFixed(D::name)) return;
        if (fields.Has(D::name)) record.*D::pointer = fields.Text(D::name);
      }
    });
    return record;
  }

  // Inserts the record of the field map; the new record comes back with its id.
  static DbResult<R> Create(const Fields& fields) {
    R record = FromFields(fields);
    if (auto inserted = Insert(record); !inserted) return inserted.error();
    return record;
  }

  // The last matching live record; with none, the record of the field map is created, unless another
  // connection created one first: everyone who asks at once reads the same row. A failed insert is
  // logged and returned.
  static DbResult<R> DetailOrCreate(const Conditions& conditions, const Fields& fields) {
    auto where = Match(conditions);
    if (!where) return where.error();
    if (auto found = Last(*where); found || !IsNotFound(found.error())) return found;
    if (auto inserted = InsertUnlessAny(FromFields(fields), *where); !inserted) {
      LogError(inserted.error());
      return inserted.error();
    }
    return Last(*where);
  }

 private:
  static const std::string& SelectList() {
    static const std::string list = [] {
      std::string names;
      for (const auto& column : Columns()) {
        if (!names.empty()) names += ",";
        names += detail::Quote(column);
      }
      return names;
    }();
    return list;
  }

  // "?,?,…", one for each column but id.
  static const std::string& Placeholders() {
    static const std::string marks = [] {
      std::string joined;
      for (std::size_t i = 1; i < Columns().size(); ++i) joined += i == 1 ? "?" : ",?";
      return joined;
    }();
    return marks;
  }

  // Runs an insert whose first parameters are the record's columns but id, then the extra ones.
  static DbResult<void> RunInsert(const std::string& sql, const R& record, const std::vector<Value>& extra) {
    auto conn = CurrentConnection();
    if (!conn) return conn.error();
    Statement st(**conn, sql);
    if (!st.Ok()) return st.PrepareError();
    int index = 1;
    boost::mp11::mp_for_each<detail::FieldsOf<R>>([&](auto member) {
      using D = decltype(member);
      if constexpr (!detail::IsComputed<R>(D::name)) {
        if (std::string_view(D::name) != "id") st.Bind(index++, detail::FieldValue(record.*D::pointer));
      }
    });
    for (const auto& value : extra) st.Bind(index++, value);
    return detail::RunToEnd(st);
  }

  static void Read(const Statement& st, R& record) {
    int col = 0;
    boost::mp11::mp_for_each<detail::FieldsOf<R>>([&](auto member) {
      using D = decltype(member);
      if constexpr (!detail::IsComputed<R>(D::name)) detail::ReadField(st, col++, record.*D::pointer);
    });
  }

  static constexpr bool IsFixed(std::string_view name) {
    if constexpr (requires { R::kDefaults; }) {
      for (const auto& column_default : R::kDefaults) {
        if (column_default.fixed && column_default.column == name) return true;
      }
    }
    return false;
  }

  static void RunAfterFind(R& record) {
    if constexpr (requires { R::AfterFind(record); }) (void)R::AfterFind(record);
  }
};

}  // namespace grade::store
