// Start-up: settings, database, server; then serve until the listener fails.
#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <thread>
#include <vector>

#include "app/access_setup.hpp"
#include "app/assemble.hpp"
#include "app/backup_timer.hpp"
#include "app/banner.hpp"
#include "app/bootstrap.hpp"
#include "app/stdout_flow.hpp"
#include "app/venue_limits.hpp"
#include "host/files.hpp"
#include "host/log.hpp"
#include "host/network_addresses.hpp"
#include "host/process_limits.hpp"
#include "host/settings.hpp"
#include "http/server.hpp"
#include "standby/follow.hpp"
#include "standby/recorder.hpp"
#include "store/database.hpp"

namespace {

// The standard logger's form: local date and time, then the text.
void Fatal(const std::string& text) {
  std::time_t now = std::time(nullptr);
  char when[32];
  std::strftime(when, sizeof when, "%Y/%m/%d %H:%M:%S", std::localtime(&now));
  std::cerr << when << " " << text << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace grade;
  if (auto answered = app::AnswerInfoOption(argc, argv)) return *answered;
  // Block buffered, flushed ten times a second once the server runs (KeepStdoutFlowing): a write per
  // request line cost a fifth of the server's system calls under load, and a reader still sees each line
  // within a tenth of a second. Until then (start-up messages) nothing is lost: exit flushes.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  SetCommandLine(argc, argv);
  RaiseDescriptorLimit();
  KeepNewFilesPrivate();
  KeepFreedHeap();
  // .env first, so that a data directory it names holds both the database and the uploads.
  LoadEnvFile(".env");
  if (auto key = LoadParamsKey(); !key) {
    Fatal(key.error());
    return 1;
  }
  // Every commit is recorded from the first connection on, for whatever standby follows.
  standby::RecordCommits();
  if (auto following = standby::PrepareFollow(); !following) {
    Fatal(following.error());
    return 1;
  }
  if (auto db = app::BootstrapDatabase(); !db) {
    Fatal(db.error());
    return 1;
  }
  if (auto locales = LoadLocales("conf/locales/zh-cn.yaml"); !locales)
    NewLog().Error("翻译文件加载失败t:" + locales.error(), nullptr);
  app::IniFile();
  if (auto access = app::SetUpAccess(); !access) {
    Fatal(access.error());
    return 1;
  }

  auto limits = app::ReadVenueLimits();
  if (!limits) {
    Fatal(limits.error());
    return 1;
  }

  auto port = ListenPort();
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  boost::asio::io_context ioc(static_cast<int>(threads));
  app::KeepStdoutFlowing(ioc);
  app::KeepBackingUp(ioc);
  // Bound before the routes are made: with port 0 the system picks the port, and the page data names it.
  http::Server server(ioc);
  server.LimitConnections(limits->connections_per_address);
  if (auto listening = server.Listen(port); !listening) {
    std::cout << listening.error() << std::endl;
    store::SetGradeDB(nullptr);
    return 0;
  }
  auto routes = app::NewRouter(ioc, std::to_string(server.Port()), limits->audience);
  std::fflush(stdout);  // start-up messages are out before anyone is served
  server.Serve(routes);
  std::cout << app::StartBanner(server.Port(), DataDir().string(), NetworkAddresses());
  std::fflush(stdout);
  standby::StartFollowing(server.Port());

  std::vector<std::thread> workers;
  for (unsigned i = 1; i < threads; ++i) workers.emplace_back([&ioc] { ioc.run(); });
  ioc.run();
  for (auto& worker : workers) worker.join();
  standby::StopFollowing();
  store::SetGradeDB(nullptr);
  return 0;
}
