/*
 * Rewrites a product draft in place into the shape that gets stored, or throws at the first
 * combination it refuses. The barcode metadata is the centre of it: it is derived from the plain
 * codes when empty, the packs then write their codes into it, and the cleaned entries finally
 * replace the plain list. Tags are tidied and cut to their limits without refusal, while packs and
 * code entries can fail. With as_stored the amount and quantity bounds are skipped, but names,
 * sizes, prices and code kinds are still checked.
 */
#include "db/catalog/product_draft.h"

#include <cmath>
#include <unordered_set>

#include <fmt/format.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include "db/config/text.h"
#include "db/error.h"
#include "db/util/bounds.h"
#include "db/util/utf8.h"

namespace kr::db {

namespace {

constexpr std::size_t kMaxTags = 12;
constexpr std::size_t kMaxTagChars = 30;

// The empty locale asks for root case rules, so the same text lowers alike whatever the machine's
// language. If ICU reports a failure the text comes back unchanged.
std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

// The first `n` characters (code points; an invalid byte counts as one).
std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < n && pos < text.size(); ++k) pos += decode_utf8(text, pos).length;
  return text.substr(0, pos);
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_white_space(text)); }

// Tags are cut before they are compared, so two that differ only after the 30th character count as
// one. Case is ignored and the first spelling stays: "Bio" then "bio" leaves "Bio".
void normalise_tags(std::vector<std::string>& tags) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const auto& raw : tags) {
    std::string tag(first_chars(collapse_spaces(raw), kMaxTagChars));
    if (tag.empty()) continue;
    if (!seen.insert(lower_case(tag)).second) continue;
    kept.push_back(std::move(tag));
  }
  // Applied after repeats and blanks are gone, so these do not use up the 12 places. Further tags
  // are dropped silently.
  if (kept.size() > kMaxTags) kept.resize(kMaxTags);
  tags = std::move(kept);
}

// Expects pack_variants to be present, which the caller checks. `shared` spans all the packs, so a
// code can belong to one pack only.
void normalise_packs(Product& p, bool measured, bool as_stored) {
  std::unordered_set<std::string> shared;
  for (auto& pack : *p.pack_variants) {
    pack.name = trimmed(pack.name);
    std::vector<std::string> codes;
    auto gather = [&](std::string_view raw) {
      std::string code = trimmed(raw);
      if (code.empty()) return;
      for (const auto& c : codes)
        if (c == code) return;
      codes.push_back(std::move(code));
    };
    for (const auto& c : pack.barcodes) gather(c);
    if (pack.barcode) gather(*pack.barcode);
    pack.barcodes = std::move(codes);
    // The single code mirrors the head of the cleaned list, and is absent when the pack has no
    // code.
    pack.barcode = pack.barcodes.empty() ? std::nullopt : std::optional(pack.barcodes.front());
    // A measured piece may be any positive size, such as 0.5 kg, whereas a counted pack needs at
    // least 2 units. NaN and infinity fail both tests.
    const bool size_ok = std::isfinite(pack.size) && (measured ? pack.size > 0 : pack.size >= 2);
    const bool price_ok = std::isfinite(pack.price) && pack.price > 0;
    if (pack.name.empty() || !size_ok || !price_ok) {
      fail(measured ? fmt::format("La pièce « {} » doit avoir un nom, un poids et un prix", pack.name)
                    : fmt::format("Le pack « {} » doit avoir un nom, au moins 2 unités et un prix", pack.name));
    }
    // As every amount and quantity the core stores: a pack at 1e300 would
    // price a sale line past what any total can hold.
    if (!as_stored) {
      require_amount(pack.price);
      require_quantity(pack.size);
    }
    // Repeats inside one pack were dropped by gather, so a failed insert here means another pack
    // has the code.
    for (const auto& code : pack.barcodes)
      if (!shared.insert(code).second) fail(fmt::format("Le code-barres {} est donné à deux packs", code));
  }
  // The pack decides over what the metadata said: code "123" on a pack of 6 becomes kind "pack"
  // with 6 units per scan. The first matching entry is changed, the same one
  // validate_product_draft keeps when a code is repeated.
  for (const auto& pack : *p.pack_variants) {
    for (const auto& code : pack.barcodes) {
      ProductBarcode* entry = nullptr;
      for (auto& e : p.barcode_metadata) {
        if (trim_unicode_white_space(e.code) == code) {
          entry = &e;
          break;
        }
      }
      if (entry) {
        entry->kind = "pack";
        entry->units_per_scan = pack.size;
      } else {
        p.barcode_metadata.push_back(ProductBarcode{
            .code = code, .kind = "pack", .units_per_scan = pack.size, .primary = false, .label_print = false});
      }
    }
  }
}

}  // namespace

bool is_measured_unit(std::string_view unit) {
  const std::string u = lower_case(trim_unicode_white_space(unit));
  return u == "g" || u == "kg" || u == "l" || u == "ml";
}

void validate_product_draft(Product& p, bool as_stored) {
  const bool measured = is_measured_unit(p.unit);
  // Has to precede the packs: they add entries of their own, and the list would then no longer be
  // empty, so the product's plain codes would not be derived.
  if (p.barcode_metadata.empty()) p.barcode_metadata = derive_barcode_metadata(p.barcodes, p.barcode);
  if (p.tags) normalise_tags(*p.tags);
  if (p.pack_variants) normalise_packs(p, measured, as_stored);

  // One entry per trimmed, non-blank code, at its first place.
  std::vector<ProductBarcode> codes;
  codes.reserve(p.barcode_metadata.size());
  for (auto& e : p.barcode_metadata) {
    e.code = trimmed(e.code);
    if (e.code.empty()) continue;
    bool repeated = false;
    for (const auto& k : codes) repeated = repeated || k.code == e.code;
    if (!repeated) codes.push_back(std::move(e));
  }

  for (auto& e : codes) {
    if (e.kind == "unit") {
      e.units_per_scan = 1;
    } else if (e.kind == "pack") {
      // The entry's units are checked here even when no pack carries the code. For a counted
      // product 1 is refused, since that would be a plain unit code.
      const bool ok = std::isfinite(e.units_per_scan) && (measured ? e.units_per_scan > 0 : e.units_per_scan > 1);
      if (!ok) fail(fmt::format("Le colis « {} » doit contenir plus d'une unité", e.code));
      if (!as_stored) require_quantity(e.units_per_scan);
    } else if (e.kind == "weighted") {
      e.units_per_scan = 1;
      if (e.value_kind != "price" && e.value_kind != "weight") e.value_kind = "weight";
    } else {
      fail(fmt::format("Type de code-barres invalide pour « {} »", e.code));
    }
  }

  bool has_primary = false;
  // Leaves exactly one primary code when there are any: the first one marked, or else the first in
  // the list.
  for (auto& e : codes) {
    if (e.primary && !has_primary) has_primary = true;
    else e.primary = false;
  }
  if (!has_primary && !codes.empty()) codes.front().primary = true;

  // The plain list is rebuilt from the metadata in the same order, and the single code is cleared
  // so that it cannot disagree with the list.
  p.barcode_metadata = std::move(codes);
  p.barcodes.clear();
  for (const auto& e : p.barcode_metadata) p.barcodes.push_back(e.code);
  p.barcode.reset();
}

}  // namespace kr::db
