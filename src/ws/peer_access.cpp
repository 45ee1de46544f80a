#include "ws/peer_access.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "http/access.hpp"
#include "http/layers.hpp"

namespace grade::ws {

bool MayManage(const Context& ctx) {
  // Checked per command: a session that ends or signs out stops driving the show at once.
  return http::CurrentAccess().MayManage(ctx.Peer());
}

bool NeedsJudgeKey(const Context& ctx) { return http::CurrentAccess().NeedsJudgeKey(ctx.Peer()); }

std::string_view OrganiserRequired() { return http::kOrganiserRequired; }

std::string SignDevice(std::string_view device_id, std::string_view address) {
  return http::SignSession(boost::json::serialize(boost::json::object{{"device", device_id}, {"addr", address}}),
                           http::CurrentAccess().SessionSecret());
}

std::string DeviceOf(const Context& ctx, std::string_view token) {
  // The signed value has the session cookie's form; read it as one.
  std::string header;
  if (!token.empty()) {
    header = std::string(http::kSessionCookie) + "=" + std::string(token);
  } else {
    const std::string_view cookie = ctx.Peer().cookie;
    const std::string name = std::string(kDeviceCookie) + "=";
    for (std::size_t at = cookie.find(name); at != std::string_view::npos; at = cookie.find(name, at + 1)) {
      if (at != 0 && cookie[at - 1] != ' ' && cookie[at - 1] != ';') continue;
      auto value = cookie.substr(at + name.size());
      header = std::string(http::kSessionCookie) + "=" + std::string(value.substr(0, value.find(';')));
      break;
    }
  }
  if (header.empty()) return {};
  auto session = http::ReadSession(header, http::CurrentAccess().SessionSecret());
  auto device = session.find("device");
  auto address = session.find("addr");
  // Both sides name the address as PeerAddressText does (an IPv4-mapped peer as its IPv4 address).
  if (device == session.end() || address == session.end() || address->second != ctx.Peer().address) return {};
  return device->second;
}

}  // namespace grade::ws
