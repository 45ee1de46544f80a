// Error entries that the record operations write before handing an error back.
#pragma once

#include "host/source_location.hpp"

#include "store/database.hpp"

namespace grade::store {

// One error entry whose message and single extra value are both the error text.
void LogError(const DbError& error, std::source_location where = std::source_location::current());

}  // namespace grade::store
