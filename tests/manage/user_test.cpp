// System endpoints end to end: the version query against a stub of the maker's service, and exit.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/json/parse.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "manage/fixture.hpp"

namespace grade::test {
namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
namespace json = boost::json;

// The maker's online service on 127.0.0.1: answers every request with a fixed body and remembers the last
// request's target and body.
class StubService {
 public:
  // Port 0 lets the system pick a free port. The acceptor is already listening when the
  // constructor returns, so a connection made before the thread reaches accept waits in the queue.
  // The thread starts in the body, not in the initializer list, because Serve uses members
  // declared after thread_.
  explicit StubService(std::string answer)
      : answer_(std::move(answer)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~StubService() {
    // Must be set before the poke. Otherwise Serve would take the poke for a request and block
    // reading from it, while this destructor waits in join with that socket still open.
    stop_ = true;
    boost::system::error_code ignored;
    // Wake the blocking accept with a connection of our own.
    asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ignored);
    // Serve uses the members, so it has to finish before they are destroyed; destroying a thread
    // that is still joinable would also terminate the process.
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  // Returns copies made under the lock, since the serving thread may overwrite both strings with
  // the next request.
  std::pair<std::string, std::string> Last() {
    std::lock_guard lock(mutex_);
    return {target_, body_};
  }
  int Requests() const { return requests_; }

 private:
  // Runs on thread_ and handles one connection at a time, one request each; the socket closes at
  // the end of the round. It ends after 100 connections, on a failed accept or once stop_ is set.
  void Serve() {
    for (int served = 0; served < 100 && !stop_; ++served) {
      asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stop_) return;
      boost::beast::flat_buffer buffer;
      bhttp::request<bhttp::string_body> req;
      bhttp::read(socket, buffer, req, ec);
      // A connection that sends no readable request is dropped without being counted or changing
      // what Last returns.
      if (ec) continue;
      {
        std::lock_guard lock(mutex_);
        target_ = std::string(req.method_string()) + " " + std::string(req.target());
        body_ = req.body();
      }
      // Counted after the request is stored and before the answer is written, so a caller who has
      // the answer already sees both the new count and the matching request.
      ++requests_;
      bhttp::response<bhttp::string_body> res{bhttp::status::ok, 11};
      res.set(bhttp::field::content_type, "application/json");
      res.body() = answer_;
      // Sets the content length, which tells the client where the body ends.
      res.prepare_payload();
      bhttp::write(socket, res, ec);
    }
  }

  std::string answer_;
  // Declared before the acceptor, which is built on it and must be destroyed first.
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::string target_, body_;
};

// Parses the reply as a JSON object; a body that is anything else throws and fails the calling
// test.
json::object LastVersion(unsigned short port) {
  auto reply = Manage(port, "user/lastVersion", {{"platform", "win 64"}, {"type", "1"}});
  return json::parse(reply.body).as_object();
}

TEST(UserApi, LastVersionAsksTheServiceOfTheNamedEnvironment) {
  StubService test(R"({"code":0,"data":{"version":"1.2.3","url":"x"}})");
  StubService pre(R"({"code":0,"data":"pre"})");
  StubService master(R"({"code":0,"data":[1,2]})");
  const std::map<std::string, std::string> urls{{"GRADE_SERVICE_URL_TEST", test.Url()},
                                                {"GRADE_SERVICE_URL_PRE", pre.Url()},
                                                {"GRADE_SERVICE_URL_MASTER", master.Url()}};
  struct Case {
    const char* environment;
    StubService* service;
    const char* data;
  };
  // Each service gives different data, so the reply reveals which one was asked. An empty
  // environment and an unknown name both lead to the test service.
  const Case cases[] = {{"", &test, R"({"version":"1.2.3","url":"x"})"},
                        {"pre", &pre, R"("pre")"},
                        {"master", &master, "[1,2]"},
                        {"elsewhere", &test, R"({"version":"1.2.3","url":"x"})"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    // Every server gets all three addresses, so the environment name alone decides between them.
    ServerProcess server({.environment = c.environment, .env = urls});
    // The test service is used by two cases and its counter runs on, so the check is for one more
    // request, not for a fixed number.
    const int before = c.service->Requests();
    auto reply = LastVersion(server.Port());
    EXPECT_EQ(Code(reply), 0);
    // Only the data member of the service's answer is passed on, whatever its JSON type: an
    // object, a string or an array.
    EXPECT_EQ(reply.at("data"), json::parse(c.data));
    EXPECT_EQ(c.service->Requests(), before + 1);
    auto [target, body] = c.service->Last();
    EXPECT_EQ(target.substr(0, target.find('?')), "POST /local/api.grade/lastVersion");
    // The form carries the page's platform and type and the application symbol.
    for (const char* field : {"platform=win%2064", "type=1", "symbol=grade"})
      EXPECT_NE(body.find(field), std::string::npos) << body;
  }
}

TEST(UserApi, LastVersionIsNullWhenTheServiceCannotBeReached) {
  const unsigned short closed = FreePort();
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      {"nothing listens", {{"GRADE_SERVICE_URL_TEST", "http://127.0.0.1:" + std::to_string(closed)}}},
      {"no address configured", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerProcess server({.environment = "", .env = c.env});
    auto reply = LastVersion(server.Port());
    // The failure is not reported as an error: the code stays 0, and null data is the only sign
    // that no version is known.
    EXPECT_EQ(Code(reply), 0);
    EXPECT_TRUE(reply.at("data").is_null());
  }
  // A service that answers something other than an object gives null as well.
  StubService text("not json");
  ServerProcess server({.environment = "", .env = {{"GRADE_SERVICE_URL_TEST", text.Url()}}});
  EXPECT_TRUE(LastVersion(server.Port()).at("data").is_null());
}

TEST(UserApi, ExitEndsTheProcessWithStatusOneAndNoAnswer) {
  ServerProcess server;
  bool answered = false;
  try {
    auto reply = Manage(server.Port(), "user/exit");
    // Any HTTP status counts as an answer. If the call throws instead, the assignment is skipped
    // and answered stays false.
    answered = reply.status != 0;
  } catch (const std::exception&) {
    // The connection closes without an answer.
  }
  EXPECT_FALSE(answered);
  // The process must end by itself within ten seconds, and with status 1 exactly.
  EXPECT_EQ(server.WaitExit(std::chrono::seconds(10)), std::optional<int>(1));
}

}  // namespace
}  // namespace grade::test
