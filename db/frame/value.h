/*
 * Carries a parameter's type along with its value in a variant: the converting constructors choose
 * the alternative, and monostate stands for null.
 */
#pragma once
// A statement parameter: bound by position, in the type of its column.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kr::db {

struct Blob {
  std::vector<unsigned char> bytes;
  bool operator==(const Blob&) const = default;
};

class Value {
 public:
  using Storage = std::variant<std::monostate, std::string, std::int32_t, std::int64_t, double, bool, Blob>;

  Value() = default;
  Value(std::nullopt_t) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  // Without this overload a string literal would become a bool, as that built-in conversion wins
  // over those to string classes. `v` must not be null.
  Value(const char* v) : v_(std::string(v)) {}
  Value(std::int32_t v) : v_(v) {}
  Value(std::int64_t v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(bool v) : v_(v) {}
  Value(Blob v) : v_(std::move(v)) {}
  // An empty optional leaves the value null.
  template <class T>
  Value(const std::optional<T>& v) {
    if (v) *this = Value(*v);
  }

  const Storage& storage() const { return v_; }
  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }

 private:
  Storage v_;
};

}  // namespace kr::db
