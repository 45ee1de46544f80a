/*
 * Runs a chain of one-minute waits on the server's I/O context: each expiry lets the store decide
 * whether to take a backup, then arms the same timer again.
 */
#include "app/backup_timer.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>

#include "host/log.hpp"
#include "store/backup.hpp"

namespace grade::app {

namespace {

void Arm(const std::shared_ptr<boost::asio::steady_timer>& timer) {
  timer->expires_after(std::chrono::minutes(1));
  timer->async_wait([timer](const boost::system::error_code& ec) {
    if (ec) return;
    try {
      if (auto taken = store::TakePeriodicBackup(); taken && !*taken) NewLog().Error(taken->error(), taken->error());
    } catch (...) {
      Recover();
    }
    // Reached after a failed backup too, so one failure does not end the chain.
    Arm(timer);
  });
}

}  // namespace

void KeepBackingUp(boost::asio::io_context& ioc) { Arm(std::make_shared<boost::asio::steady_timer>(ioc)); }

}  // namespace grade::app
