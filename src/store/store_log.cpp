/*
 * Logs a database error, by default under its caller's source location.
 */
#include "store/store_log.hpp"

#include "host/log.hpp"

namespace grade::store {

void LogError(const DbError& error, std::source_location where) {
  NewLog().Error(LogMessage(error.message, where), error.message);
}

}  // namespace grade::store
