// A small blocking HTTP/1.1 client for a standby's requests to its primary: one kept-alive connection,
// every step bounded by a deadline, the organiser's session cookie carried when it signed in.
#pragma once

#include <boost/system/result.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace grade::standby {

struct Reply {
  unsigned status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string Header(const std::string& name) const;
};

class Client {
 public:
  // url: http://HOST:PORT (a trailing slash is allowed); false when it is not one.
  static boost::system::result<Client, std::string> Parse(const std::string& url);
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  const std::string& Url() const { return url_; }
  boost::system::result<Reply, std::string> Get(const std::string& target, std::chrono::milliseconds timeout);
  boost::system::result<Reply, std::string> PostJson(const std::string& target, const std::string& body,
                                                     std::chrono::milliseconds timeout);
  // Signs in with the organiser's passphrase; the session then rides along on every request.
  boost::system::result<void, std::string> SignIn(const std::string& password);
  void Close();

 private:
  Client();
  boost::system::result<Reply, std::string> Send(const std::string& method, const std::string& target,
                                                 const std::string& body, std::chrono::milliseconds timeout);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string url_, host_, port_, cookie_;
};

}  // namespace grade::standby
