/*
 * Produces the program's console texts. The usage text and the version line are printed at once,
 * while the start banner is returned as a string. The banner's local section and its network
 * sections take their links from one shared page list, so they differ only in the host.
 */
#include "app/banner.hpp"

#include <cstdio>
#include <string_view>

#include "host/version.hpp"

namespace grade::app {

namespace {

// The defaults are written out by hand here, so changing one in the code that reads a setting does
// not change this text.
constexpr std::string_view kUsage =
    "Usage: grade [environment] [port]\n"
    "       grade --help | --version\n"
    "\n"
    "Live-scoring server: the management page, the big screen and the judges' phone pages over one HTTP port.\n"
    "\n"
    "  environment  which of the maker's online services answers version queries: test (default), pre, master\n"
    "  port         listening port on all interfaces (default 3001; 0: a free one, named in the banner)\n"
    "\n"
    "Installation files conf/, html/, sqlite/ and an optional .env are read from the working directory;\n"
    "logs go to runtime/log/ there. The data directory (grade.db, upload/) is <root>/<program name>, where\n"
    "<root> is $APPDATA, else $XDG_DATA_HOME, else ~/.local/share.\n"
    "Settings (environment or .env): APPDATA, SESSION_SECRET, GRADE_PARAMS_KEY,\n"
    "GRADE_SERVICE_URL_TEST, GRADE_SERVICE_URL_PRE, GRADE_SERVICE_URL_MASTER.\n"
    "\n"
    "Access: requests from GRADE_TRUSTED_ADDRESSES (default 127.0.0.1,::1, this computer) are open; from any\n"
    "other address managing and driving the big screen need the organiser's sign-in, and a judge's phone needs\n"
    "its judge's link. The passphrase is GRADE_ADMIN_PASSWORD, else one made at first start, printed then once\n"
    "and kept only as a hash in the data directory. GRADE_OPEN_ACCESS=1 switches access control off.\n";

// The host goes into the link as given, so an IPv6 literal would have to arrive with its brackets.
void AppendPages(std::string& out, const std::string& host, const std::string& port) {
  const auto base = "http://" + host + ":" + port + "/html#/";
  out += "  management  " + base + "manage\n";
  out += "  big screen  " + base + "screen\n";
  out += "  judge       " + base + "judge\n";
}

}  // namespace

std::optional<int> AnswerInfoOption(int argc, char** argv) {
  // argc counts the program name, so 2 means exactly one argument; "grade --help 3001" is not
  // answered here.
  if (argc != 2) return std::nullopt;
  const std::string_view option = argv[1];
  if (option == "--version") {
    // The length is passed as the precision, so the output does not depend on a terminating null.
    std::printf("grade %.*s\n", static_cast<int>(ProgramVersion().size()), ProgramVersion().data());
    return 0;
  }
  if (option == "--help" || option == "-h") {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }
  return std::nullopt;
}

std::string StartBanner(unsigned short port, const std::string& data_dir, const std::vector<std::string>& addresses) {
  const auto port_text = std::to_string(port);
  std::string out = "grade " + std::string(ProgramVersion()) + " is listening on port " + port_text + "\n";
  out += "Data directory: " + data_dir + "\n";
  out += "On this computer:\n";
  AppendPages(out, "localhost", port_text);
  // With no address the loop below adds nothing, and this line stands in its place.
  if (addresses.empty()) out += "No network address found: only this computer reaches the pages.\n";
  for (const auto& address : addresses) {
    out += "From the venue network (judges' phones, the big-screen PC) at " + address + ":\n";
    AppendPages(out, address, port_text);
  }
  return out;
}

}  // namespace grade::app
