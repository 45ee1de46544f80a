#include "app/access_setup.hpp"

#include <unistd.h>

#include <climits>
#include <ctime>
#include <iostream>

#include "host/log.hpp"
#include "host/passphrase.hpp"
#include "host/settings.hpp"
#include "http/access.hpp"
#include "store/signed_out.hpp"

namespace grade::app {

namespace {

// The machine's own name: a browser on the event PC may address the server by it.
std::string MachineName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::int64_t UnixNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

boost::system::result<void, std::string> SetUpAccess() {
  http::AccessSettings settings;
  if (auto secret = Env("SESSION_SECRET"); !secret.empty()) {
    settings.session_secret = std::move(secret);
  } else {
    auto kept = LoadSessionSecret(DataDir() / kSessionSecretFile);
    if (!kept) return kept.error();
    settings.session_secret = std::move(*kept);
  }
  // Sign-outs are kept in the database: a signed-out cookie stays refused after a restart.
  if (auto live = store::SignedOutSessions::Live(UnixNow())) settings.signed_out = std::move(*live);
  else NewLog().Error("读取已退出的会话失败: " + live.error().message, nullptr);
  settings.keep_sign_out = [](const std::string& sid, std::int64_t end) {
    if (auto kept = store::SignedOutSessions::Add(sid, end, UnixNow()); !kept)
      NewLog().Error("保存退出的会话失败: " + kept.error().message, nullptr);
  };

  settings.open = Env("GRADE_OPEN_ACCESS") == "1";
  if (settings.open) {
    const char* warning =
        "警告: GRADE_OPEN_ACCESS=1，访问控制已关闭: 网络上的任何人，以及任何网站的页面（任何来源、任何主机名），"
        "都可以修改数据、操作大屏并以任意评委身份打分";
    std::cout << warning << std::endl;
    NewLog().Error(warning, "GRADE_OPEN_ACCESS");
    http::CurrentAccess().Configure(std::move(settings));
    return {};
  }

  auto listed = Env("GRADE_TRUSTED_ADDRESSES");
  auto trusted = http::ParseTrustedAddresses(listed.empty() ? http::kDefaultTrustedAddresses : listed);
  if (!trusted) return trusted.error();
  settings.trusted = std::move(*trusted);
  if (auto hosts_listed = Env("GRADE_ALLOWED_HOSTS"); !hosts_listed.empty()) {
    auto hosts = http::ParseAllowedHosts(hosts_listed);
    if (!hosts) return hosts.error();
    settings.allowed_hosts = std::move(*hosts);
  } else if (auto own = http::ParseAllowedHosts(MachineName())) {
    settings.allowed_hosts = std::move(*own);  // a machine name that is no host name is simply not used
  }
  auto origins = http::ParseAllowedOrigins(Env("GRADE_ALLOWED_ORIGINS"));
  if (!origins) return origins.error();
  settings.allowed_origins = std::move(*origins);

  auto passphrase = LoadOrganiserPassphrase(Env("GRADE_ADMIN_PASSWORD"), DataDir() / kPassphraseFile);
  if (!passphrase) return passphrase.error();
  settings.passphrase_hash = std::move(passphrase->hash);
  if (passphrase->made) {
    // On the console only, never into the log files: this is the one time it is shown.
    std::cout << "Organiser passphrase (管理员口令; shown this once, needed to manage or drive the big screen from "
                 "another computer): "
              << *passphrase->made << std::endl;
  }
  http::CurrentAccess().Configure(std::move(settings));
  return {};
}

}  // namespace grade::app
