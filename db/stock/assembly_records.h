/*
 * Defines the data that recipes and postings exchange with callers, each struct followed further
 * down by a schema giving its JSON keys. Recipes travel both ways: callers send the quantities,
 * and reads add names, stock and derived figures. An AssemblyPostRequest leads to an
 * AssemblyDocument, whose lines record what moved and at what cost. Because records can also be
 * read as arrays, the order of the schema entries is part of the format.
 */
#pragma once
// The records of assembly: a recipe (a versioned bill of materials) with its
// component lines, the request that posts a build or a break, and the
// immutable document that a posting writes with its lines. Readers take an
// object (keys matched exactly, unknown keys skipped) or an array in field
// order; writers write every key in field order, a missing note as null.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/json/record.h"

namespace kr::stock {

// A save stores the product id, quantity and waste. The name, stock and unit_cost are filled from
// the product on each read, and values sent for them are ignored. The member order matters, as
// read_recipes fills this struct by position.
struct AssemblyRecipeItem {
  std::string component_product_id;
  std::string component_product_name;
  double quantity = 0;
  double waste_percent = 0;
  double stock = 0;
  double unit_cost = 0;
};

// output_quantity is the yield of one run, and the item quantities are for that same run.
struct AssemblyRecipe {
  std::string id;
  std::string output_product_id;
  std::string output_product_name;
  std::string name;
  double output_quantity = 0;
  std::optional<std::string> note;
  std::int64_t version = 0;
  // Counts whole runs of the recipe, not output units: 5 builds of a recipe yielding 10 make 50
  // units.
  double available_builds = 0;
  // Cost of one output unit at the components' current costs, waste included.
  double rolled_cost = 0;
  std::vector<AssemblyRecipeItem> items;
  std::string created_at;
  std::string updated_at;
};

// output_quantity is the total wanted in output units, not a number of runs; the posting divides
// it by the recipe's yield.
struct AssemblyPostRequest {
  std::string recipe_id;
  std::string kind;  // "build" or "break"; the posting refuses anything else
  double output_quantity = 0;
  std::optional<std::string> note;
  std::string user_id;
  std::string user_name;
  // The caller's id for this posting: sent again after a lost reply, the
  // posting answers the document it made and makes no other.
  std::optional<std::string> request_id;
};

// On a build, waste_quantity comes on top of quantity and stock_delta is minus their sum; on a
// break, waste is 0 and stock_delta equals quantity.
struct AssemblyDocumentLine {
  std::string product_id;
  std::string product_name;
  double quantity = 0;
  double waste_quantity = 0;
  // Cost per unit moved. On a build that includes the wasted units, so 10 used plus 0.5 wasted at
  // a total of 21 gives 2.
  double unit_cost = 0;
  double stock_delta = 0;
};

// Keeps the recipe's version and the product names of the time, so it stays readable after the
// recipe or a product changes.
struct AssemblyDocument {
  std::string id;
  std::string document_number;
  std::string kind;
  std::string recipe_id;
  std::int64_t recipe_version = 0;
  std::string output_product_id;
  std::string output_product_name;
  double output_quantity = 0;
  // For a build, the sum of the component layers consumed; for a break, the cost of the output
  // layers consumed.
  double total_cost = 0;
  std::optional<std::string> note;
  std::string created_at;
  std::string user_id;
  std::string user_name;
  std::vector<AssemblyDocumentLine> lines;
};

}  // namespace kr::stock

// New entries belong at the end: inserting one in the middle would shift the later values of a
// record sent as an array.
template <>
struct kr::json::Schema<kr::stock::AssemblyRecipeItem> {
  using R = kr::stock::AssemblyRecipeItem;
  static constexpr std::string_view name = "AssemblyRecipeItem";
  static constexpr std::array fields = {
      field<&R::component_product_id>("componentProductId"),
      field<&R::component_product_name>("componentProductName", {.absent = Absent::Keep}),
      field<&R::quantity>("quantity"),
      field<&R::waste_percent>("wastePercent", {.absent = Absent::Keep}),
      field<&R::stock>("stock", {.absent = Absent::Keep}),
      field<&R::unit_cost>("unitCost", {.absent = Absent::Keep}),
  };
};

// The id is among the entries marked Absent::Keep; its default, an empty string, is what a save
// takes as a new recipe.
template <>
struct kr::json::Schema<kr::stock::AssemblyRecipe> {
  using R = kr::stock::AssemblyRecipe;
  static constexpr std::string_view name = "AssemblyRecipe";
  static constexpr std::array fields = {
      field<&R::id>("id", {.absent = Absent::Keep}),
      field<&R::output_product_id>("outputProductId"),
      field<&R::output_product_name>("outputProductName", {.absent = Absent::Keep}),
      field<&R::name>("name"),
      field<&R::output_quantity>("outputQuantity"),
      field<&R::note>("note"),
      field<&R::version>("version", {.absent = Absent::Keep}),
      field<&R::available_builds>("availableBuilds", {.absent = Absent::Keep}),
      field<&R::rolled_cost>("rolledCost", {.absent = Absent::Keep}),
      field<&R::items>("items"),
      field<&R::created_at>("createdAt", {.absent = Absent::Keep}),
      field<&R::updated_at>("updatedAt", {.absent = Absent::Keep}),
  };
};

template <>
struct kr::json::Schema<kr::stock::AssemblyPostRequest> {
  using R = kr::stock::AssemblyPostRequest;
  static constexpr std::string_view name = "AssemblyPostRequest";
  static constexpr std::array fields = {
      field<&R::recipe_id>("recipeId"),
      field<&R::kind>("kind"),
      field<&R::output_quantity>("outputQuantity"),
      field<&R::note>("note"),
      field<&R::user_id>("userId", {.absent = Absent::Keep}),
      field<&R::user_name>("userName", {.absent = Absent::Keep}),
      field<&R::request_id>("requestId"),
  };
};

template <>
struct kr::json::Schema<kr::stock::AssemblyDocumentLine> {
  using R = kr::stock::AssemblyDocumentLine;
  static constexpr std::string_view name = "AssemblyDocumentLine";
  static constexpr std::array fields = {
      field<&R::product_id>("productId"),
      field<&R::product_name>("productName"),
      field<&R::quantity>("quantity"),
      field<&R::waste_quantity>("wasteQuantity"),
      field<&R::unit_cost>("unitCost"),
      field<&R::stock_delta>("stockDelta"),
  };
};

// No entry is marked Absent::Keep, unlike in the recipe's schema: a document is written whole by
// the posting and not partly filled in by a caller.
template <>
struct kr::json::Schema<kr::stock::AssemblyDocument> {
  using R = kr::stock::AssemblyDocument;
  static constexpr std::string_view name = "AssemblyDocument";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::document_number>("documentNumber"),
      field<&R::kind>("kind"),
      field<&R::recipe_id>("recipeId"),
      field<&R::recipe_version>("recipeVersion"),
      field<&R::output_product_id>("outputProductId"),
      field<&R::output_product_name>("outputProductName"),
      field<&R::output_quantity>("outputQuantity"),
      field<&R::total_cost>("totalCost"),
      field<&R::note>("note"),
      field<&R::created_at>("createdAt"),
      field<&R::user_id>("userId"),
      field<&R::user_name>("userName"),
      field<&R::lines>("lines"),
  };
};
