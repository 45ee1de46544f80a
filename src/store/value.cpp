/*
 * Converts values to text and implements the lookups of ValueMap. The map is a vector searched
 * from the front, so entries keep the order in which their keys were first set.
 */
#include "store/value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace grade::store {

std::string ShortestText(double v) {
  if (v == 0) return "0";  // also for -0
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string Value::AsText() const {
  if (auto* text = Text()) return *text;
  if (auto* integer = Int()) return std::to_string(*integer);
  if (auto* real = Real()) return ShortestText(*real);
  return {};
}

void ValueMap::Set(std::string key, Value value) {
  // Setting a, b, then a again leaves a first with its new value, so no column appears twice in
  // the SQL built from the map.
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
  if (it != entries_.end()) {
    it->second = std::move(value);
  } else {
    entries_.emplace_back(std::move(key), std::move(value));
  }
}

const Value* ValueMap::Find(std::string_view key) const {
  for (const auto& [name, value] : entries_) {
    // The pointer refers into entries_, so a later Set that adds a key can invalidate it.
    if (name == key) return &value;
  }
  return nullptr;
}

std::string ValueMap::Text(std::string_view key) const {
  auto* value = Find(key);
  return value ? value->AsText() : std::string();
}

}  // namespace grade::store
