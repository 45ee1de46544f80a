// The ranking behind GradeLog::Rank: Rank answers from memory while nothing has been committed since it
// last read the same ranking; this reads it from the database every time.
#pragma once

#include <vector>

#include "store/database.hpp"
#include "store/result.hpp"
#include "store/value.hpp"

namespace grade::store {

DbResult<std::vector<Result>> RankFromDatabase(const Conditions& conditions);

}  // namespace grade::store
