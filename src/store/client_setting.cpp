#include "store/client_setting.hpp"

#include "store/store_log.hpp"

namespace grade::store {

DbResult<ClientSetting> ClientSetting::Detail() {
  auto found = DetailByCon({});
  if (found || !IsNotFound(found.error())) return found;
  auto created = Create();
  if (!created) {
    LogError(created.error());
    return NotFoundError();
  }
  return created;
}

}  // namespace grade::store
