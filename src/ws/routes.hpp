// The route table of a WebSocket endpoint: route path ("/" + class + "/" + type) to handler.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace grade::ws {

class Context;

// Runs on the connection's strand, one message at a time; answers, if at all, through the Context.
using Handler = std::function<void(Context&)>;

class Routes {
 public:
  // Matching is exact: case and every character count. A later entry for a path replaces the earlier.
  void Register(std::string path, Handler handler);
  const Handler* Find(std::string_view path) const;
  std::size_t Size() const { return routers_.size(); }

 private:
  std::map<std::string, Handler, std::less<>> routers_;
};

}  // namespace grade::ws
