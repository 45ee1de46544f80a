#include "app/access_setup.hpp"

#include <iostream>

#include "host/log.hpp"
#include "host/passphrase.hpp"
#include "host/settings.hpp"
#include "http/access.hpp"
#include "http/layers.hpp"

namespace grade::app {

boost::system::result<void, std::string> SetUpAccess() {
  http::AccessSettings settings;
  settings.session_secret = http::SessionSecret();
  settings.open = Env("GRADE_OPEN_ACCESS") == "1";
  if (settings.open) {
    const char* warning =
        "警告: GRADE_OPEN_ACCESS=1，访问控制已关闭: 网络上的任何人都可以修改数据、操作大屏并以任意评委身份打分";
    std::cout << warning << std::endl;
    NewLog().Error(warning, "GRADE_OPEN_ACCESS");
    http::CurrentAccess().Configure(std::move(settings));
    return {};
  }

  auto listed = Env("GRADE_TRUSTED_ADDRESSES");
  auto trusted = http::ParseTrustedAddresses(listed.empty() ? http::kDefaultTrustedAddresses : listed);
  if (!trusted) return trusted.error();
  settings.trusted = std::move(*trusted);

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
