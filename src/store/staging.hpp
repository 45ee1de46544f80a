// A large write that never holds the database's write lock for long: rows go first into a temporary
// table of this thread's connection (which locks nothing that others write), then one short transaction
// moves them all into the record's table. Judges' scores keep being written meanwhile, and the move is
// still all or nothing.
#pragma once

#include <string>

#include "store/database.hpp"
#include "store/table.hpp"

namespace grade::store {

template <class R>
class Staging {
 public:
  // Drops what an earlier staging of this connection left and makes an empty table of R's columns.
  static DbResult<Staging> Open() {
    auto conn = CurrentConnection();
    if (!conn) return conn.error();
    Staging staging(**conn);
    if (auto made = staging.conn_->Exec("DROP TABLE IF EXISTS " + Name() + "; CREATE TEMP TABLE " + Name() +
                                         " AS SELECT * FROM main." + std::string(Table<R>::Name()) + " WHERE 0");
        !made)
      return made.error();
    if (auto begun = staging.conn_->Exec("BEGIN"); !begun) return begun.error();
    staging.open_ = true;
    return staging;
  }

  Staging(Staging&& other) noexcept : conn_(other.conn_), open_(other.open_) { other.conn_ = nullptr; }
  Staging& operator=(Staging&&) = delete;
  ~Staging() {
    if (!conn_) return;
    if (open_) (void)conn_->Exec("ROLLBACK");
    (void)conn_->Exec("DROP TABLE IF EXISTS " + Name());
  }

  DbResult<void> Add(const R& record) { return Table<R>::InsertInto(Name(), record); }

  // Moves every row added, in the order added, into R's table in one transaction.
  DbResult<void> Commit() {
    if (auto done = conn_->Exec("COMMIT"); !done) return done;
    open_ = false;
    Transaction move(*conn_);
    if (!move.Ok()) return move.BeginError();
    const std::string& columns = Table<R>::InsertColumns();
    if (auto copied = conn_->Exec("INSERT INTO main." + std::string(Table<R>::Name()) + " (" + columns + ") SELECT " +
                                  columns + " FROM " + Name() + " ORDER BY rowid");
        !copied)
      return copied;
    return move.Commit();
  }

 private:
  explicit Staging(Connection& conn) : conn_(&conn) {}
  static std::string Name() { return "temp.grade_stage_" + std::string(Table<R>::Name()); }

  Connection* conn_;
  bool open_ = false;
};

}  // namespace grade::store
