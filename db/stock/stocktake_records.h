/*
 * Plain value structs carry a stocktake from the database code to its JSON form, and a Schema
 * specialization for each struct pairs its members with their JSON keys. The structs hold no logic
 * and check nothing: whoever fills them decides which optionals stay empty. StocktakeDetail nests
 * the other two, so its JSON is built from their schemas. A member reaches the output only through
 * an entry in its schema's field list.
 */
#pragma once
// What a stocktake looks like to the screens and the LAN clients: a session
// with its totals, its lines, and the two together. Written only, keys in
// field order, an absent value as null, a number that is not finite as null.
// A line's expected figures are absent while its blind session is still
// counting; the session's totals are never hidden.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/json/record.h"

namespace kr::stock {

// Two quantities or costs closer than this are the same.
inline constexpr double kStocktakeTolerance = 0.0001;

// The counted and variance values are optional while the expected value is a plain number, so "no
// figure yet" can be told from a real total of 0.
struct StocktakeSession {
  std::string id;
  std::string name;
  std::string scope_kind;
  std::optional<std::string> scope_id;
  std::optional<std::string> scope_name;
  std::string status;
  bool blind_count = false;
  std::string created_at;
  std::string created_by;
  std::string created_by_name;
  std::optional<std::string> submitted_at;
  std::optional<std::string> submitted_by_name;
  std::optional<std::string> posted_at;
  std::optional<std::string> posted_by_name;
  std::int64_t line_count = 0;
  std::int64_t counted_count = 0;
  std::int64_t variance_count = 0;
  double expected_value = 0;
  std::optional<double> counted_value;
  std::optional<double> variance_value;
};

// An empty counted_quantity is not the same as 0. With 5 expected, a count of 0 is a shortage with
// variance -5, while an empty count gives no variance to speak of. Code that fills or reads a line
// must not collapse the two with value_or(0).
struct StocktakeLine {
  std::string product_id;
  std::string product_name;
  std::optional<std::string> sku;
  std::string unit;
  std::optional<double> expected_quantity;
  std::optional<double> counted_quantity;
  std::optional<double> variance;
  // Not optional, unlike the figures around it: a finite cost is written even when the expected
  // quantity and value are left out.
  double unit_cost = 0;
  std::optional<double> expected_value;
  std::optional<double> counted_value;
  std::optional<double> variance_value;
  std::optional<std::string> variance_reason;
  std::optional<std::string> note;
  std::optional<std::string> counted_at;
  std::optional<std::string> counted_by_name;
};

// Owns its session and lines by value, so it stays valid after the query that filled it has ended.
struct StocktakeDetail {
  StocktakeSession session;
  std::vector<StocktakeLine> lines;
};

}  // namespace kr::stock

// Specialized outside kr::stock because C++ allows this only in a namespace that encloses
// kr::json.
template <>
struct kr::json::Schema<kr::stock::StocktakeSession> {
  using R = kr::stock::StocktakeSession;
  static constexpr std::string_view name = "StocktakeSession";
  // The array's size is deduced from the entries, so a new member needs one more line here and no
  // count to update. Without that line the member compiles but is missing from the JSON.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::name>("name"),
      field<&R::scope_kind>("scopeKind"),
      field<&R::scope_id>("scopeId"),
      field<&R::scope_name>("scopeName"),
      field<&R::status>("status"),
      field<&R::blind_count>("blindCount"),
      field<&R::created_at>("createdAt"),
      field<&R::created_by>("createdBy"),
      field<&R::created_by_name>("createdByName"),
      field<&R::submitted_at>("submittedAt"),
      field<&R::submitted_by_name>("submittedByName"),
      field<&R::posted_at>("postedAt"),
      field<&R::posted_by_name>("postedByName"),
      field<&R::line_count>("lineCount"),
      field<&R::counted_count>("countedCount"),
      field<&R::variance_count>("varianceCount"),
      field<&R::expected_value>("expectedValue"),
      field<&R::counted_value>("countedValue"),
      field<&R::variance_value>("varianceValue"),
  };
};

template <>
struct kr::json::Schema<kr::stock::StocktakeLine> {
  using R = kr::stock::StocktakeLine;
  static constexpr std::string_view name = "StocktakeLine";
  // Keys are spelled out by hand: renaming a C++ member leaves the JSON unchanged, while editing a
  // key string changes what clients receive.
  static constexpr std::array fields = {
      field<&R::product_id>("productId"),
      field<&R::product_name>("productName"),
      field<&R::sku>("sku"),
      field<&R::unit>("unit"),
      field<&R::expected_quantity>("expectedQuantity"),
      field<&R::counted_quantity>("countedQuantity"),
      field<&R::variance>("variance"),
      field<&R::unit_cost>("unitCost"),
      field<&R::expected_value>("expectedValue"),
      field<&R::counted_value>("countedValue"),
      field<&R::variance_value>("varianceValue"),
      field<&R::variance_reason>("varianceReason"),
      field<&R::note>("note"),
      field<&R::counted_at>("countedAt"),
      field<&R::counted_by_name>("countedByName"),
  };
};

template <>
struct kr::json::Schema<kr::stock::StocktakeDetail> {
  using R = kr::stock::StocktakeDetail;
  static constexpr std::string_view name = "StocktakeDetail";
  // Gives an object of the form {"session": {...}, "lines": [...]}. It stands after the schemas of
  // both nested types, which must be declared before anything instantiates them.
  static constexpr std::array fields = {
      field<&R::session>("session"),
      field<&R::lines>("lines"),
  };
};
