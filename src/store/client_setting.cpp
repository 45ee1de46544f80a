/*
 * Looks up the settings row, inserting one only after a not-found error; any other lookup error
 * returns unchanged.
 */
#include "store/client_setting.hpp"

#include "store/store_log.hpp"

namespace grade::store {

DbResult<ClientSetting> ClientSetting::Detail() {
  auto found = DetailByCon({});
  if (found || !IsNotFound(found.error())) return found;
  auto created = DetailOrCreate({}, {});  // logs a failed insert
  if (!created) return NotFoundError();
  return created;
}

}  // namespace grade::store
