// Blocking HTTP and WebSocket clients over 127.0.0.1 for end-to-end tests; every call has a deadline.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace grade::test {

struct HttpReply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string Header(const std::string& name) const;
};

// One request on a fresh connection. Throws on a connection failure or time-out. from: the local address
// the socket is bound to ("127.0.0.2" plays a computer other than the server's); empty for 127.0.0.1.
HttpReply HttpRequest(unsigned short port, const std::string& method, const std::string& target,
                      const std::string& body = "", const std::map<std::string, std::string>& headers = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(10), const std::string& from = "");
inline HttpReply HttpGet(unsigned short port, const std::string& target,
                         const std::map<std::string, std::string>& headers = {}) {
  return HttpRequest(port, "GET", target, "", headers);
}

// Query text with values percent-encoded ("a=1&b=x%20y").
std::string Query(const std::vector<std::pair<std::string, std::string>>& params);
// A plain-mode management call: GET /api/v1/manage/grade/<route>?<params>, body parsed by the caller.
HttpReply Manage(unsigned short port, const std::string& route,
                 const std::vector<std::pair<std::string, std::string>>& params = {});

// Where a WebSocket client connects from and what its upgrade request carries.
struct WsOptions {
  std::string from;    // local address bound to, as for HttpRequest
  std::string cookie;  // the upgrade request's Cookie header; none when empty
  std::map<std::string, std::string> headers;  // more headers of the upgrade request (Origin, Host...)
};

class WsClient {
 public:
  // Connects and completes the upgrade of path (default "/grade"). Throws on failure.
  explicit WsClient(unsigned short port, const std::string& path = "/grade", const WsOptions& options = {});
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  void Send(const std::string& text);
  // The next text message, or no value when none arrives in time or the connection closed.
  std::optional<std::string> Read(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // True once the server closed the connection (waits up to timeout for it).
  bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void Ping();  // a protocol ping frame

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace grade::test
