// Values bound into statements and the ordered maps of them that record operations take.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace grade::store {

// One bound value: null, text, integer or real.
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v ? v : "")) {}
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Value(T v) : v_(static_cast<std::int64_t>(v)) {}
  Value(double v) : v_(v) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
  const std::string* Text() const { return std::get_if<std::string>(&v_); }
  const std::int64_t* Int() const { return std::get_if<std::int64_t>(&v_); }
  const double* Real() const { return std::get_if<double>(&v_); }

  // Text form: text unchanged, an integer in decimal, a real in its shortest decimal form, null as empty.
  std::string AsText() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, std::string, std::int64_t, double> v_;
};

// Shortest decimal text of a double that reads back as the same double ("85.5", "90", "1e+21").
std::string ShortestText(double v);

// An ordered map from column name to value: the condition, value and field maps of the record
// operations. Setting a key again replaces its value in place.
class ValueMap {
 public:
  using Entry = std::pair<std::string, Value>;

  ValueMap() = default;
  ValueMap(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) Set(e.first, e.second);
  }

  void Set(std::string key, Value value);
  const Value* Find(std::string_view key) const;
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  // The key's text form; a missing key reads as empty text.
  std::string Text(std::string_view key) const;

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
};

// Equality per column, joined with AND (a null value tests IS NULL).
using Conditions = ValueMap;
// New column values of an update; keys that name no column are dropped.
using Values = ValueMap;
// Column values of a create; a missing key gives empty text.
using Fields = ValueMap;

}  // namespace grade::store
