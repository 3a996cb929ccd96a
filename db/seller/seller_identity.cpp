/*
 * Reads a seller's identity from JSON into a fixed array of texts, normalises it, and checks it
 * against format and completeness rules. Profile texts pass through seller_identity_from_profile,
 * which trims and adjusts case before any rule looks at the values. Frozen copies take a shorter
 * path: they are written in member order and read back without normalising or checking the rules.
 * Both paths share identity_from_value, and failures are thrown as errors.
 */
#include "db/seller/seller_identity.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "db/auth/crypto_text.h"
#include "db/auth/json_kind.h"
#include "db/error.h"
#include "db/json/write.h"
#include "db/util/json_text.h"

namespace kr::seller {
namespace {

// An unknown name gives the member count, one past the last valid index. Readers of JSON use that
// to skip the member, while get() turns it into std::out_of_range.
std::size_t index_of(std::string_view member) {
  for (std::size_t i = 0; i < kSellerMembers.size(); ++i)
    if (kSellerMembers[i] == member) return i;
  return kSellerMembers.size();
}

std::string ascii_upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string ascii_lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const std::string& text_of(const nlohmann::json& v) {
  if (!v.is_string()) fail(auth::invalid_type(v, "a string"));
  return v.get_ref<const std::string&>();
}

// Empty text passes, since completeness is checked elsewhere. The limit is 64 bytes, and the 0x80
// test rejects non-ASCII bytes that isalnum might accept in some locales.
bool identifier_ok(const std::string& s) {
  if (s.size() > 64) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == ' ' || c == '-' || c == '.' || c == '/') || c >= 0x80) return false;
  return true;
}

}  // namespace

const std::string& FiscalSellerIdentity::get(std::string_view member) const { return values.at(index_of(member)); }

namespace {

// Accepts an object or a positional array. Unknown object keys are ignored whatever their type,
// but a known member that is not a string, null included, fails. Members not given stay empty: an
// array of three texts fills legalName, tradeName and address.
FiscalSellerIdentity identity_from_value(const nlohmann::json& legal) {
  FiscalSellerIdentity id;
  if (legal.is_object()) {
    for (auto it = legal.begin(); it != legal.end(); ++it) {
      std::size_t i = index_of(it.key());
      if (i < kSellerMembers.size()) id.values[i] = text_of(*it);
    }
  } else if (legal.is_array()) {
    if (legal.size() > kSellerMembers.size())
      fail("invalid length " + std::to_string(legal.size()) + ", expected fewer elements in array");
    for (std::size_t i = 0; i < legal.size(); ++i) id.values[i] = text_of(legal[i]);
  } else {
    fail(auth::invalid_type(legal, "struct FiscalSellerIdentity"));
  }
  return id;
}

}  // namespace

FiscalSellerIdentity seller_identity_from_profile(std::string_view profile_json) {
  nlohmann::json profile;
  if (auto fault = kr::json_depth_fault(profile_json)) fail(*fault);
  try {
    profile = nlohmann::json::parse(profile_json);
  } catch (const nlohmann::json::parse_error& e) {
    fail(e.what());
  }
  // A profile without "legalIdentity" leaves this null, which identity_from_value rejects as the
  // wrong type.
  nlohmann::json legal = nullptr;
  if (profile.is_object())
    if (auto it = profile.find("legalIdentity"); it != profile.end()) legal = *it;
  FiscalSellerIdentity id = identity_from_value(legal);
  for (auto& v : id.values) v = auth::trim_text(v);
  // Upper case here and lower case for the regime let later comparisons be exact: " ab-12 "
  // becomes "AB-12" and "VAT" becomes "vat".
  for (auto m : {"rc", "nif", "nis", "ai"}) id.values[index_of(m)] = ascii_upper(id.values[index_of(m)]);
  id.values[index_of("taxRegime")] = ascii_lower(id.values[index_of("taxRegime")]);
  // A text in defaults.currency replaces the identity's own currency, even when it is blank. With
  // "EUR" in the identity and "DZD" in the defaults, the result is "DZD".
  if (profile.is_object())
    if (auto d = profile.find("defaults"); d != profile.end() && d->is_object())
      if (auto c = d->find("currency"); c != d->end() && c->is_string())
        id.values[index_of("currency")] = auth::trim_text(c->get<std::string>());
  return id;
}

void fiscal_seller_rules(const FiscalSellerIdentity& id) {
  const std::string& regime = id.get("taxRegime");
  // An empty regime fails too, so this is the one member that the format rules make mandatory.
  if (regime != "vat" && regime != "exempt")
    fail("Le régime fiscal doit être « TVA applicable » ou « Exonéré / non assujetti »");
  static constexpr std::pair<const char*, const char*> ids[] = {{"rc", "RC"}, {"nif", "NIF"}, {"nis", "NIS"}, {"ai", "AI"}};
  for (auto [member, label] : ids)
    if (!identifier_ok(id.get(member))) fail(std::string(label) + " contient un format non valide");
  const std::string& email = id.get("email");
  if (!email.empty() && (email.size() > 254 || email.find('@') == std::string::npos)) fail("Adresse e-mail non valide");
}

void seller_identity_check(std::string_view profile_json) { fiscal_seller_rules(seller_identity_from_profile(profile_json)); }

// Checks run from missing members to conditional ones to format, and the first failing stage
// decides the message.
FiscalSellerIdentity fiscal_seller_check(std::string_view profile_json) {
  FiscalSellerIdentity id = seller_identity_from_profile(profile_json);
  static constexpr std::pair<const char*, const char*> required[] = {
      {"legalName", "raison sociale"}, {"address", "adresse"}, {"city", "ville"}, {"activity", "activité"},
      {"legalForm", "forme juridique"}, {"wilaya", "wilaya"}, {"rc", "RC"}, {"nif", "NIF"}, {"nis", "NIS"},
      {"ai", "AI"}, {"currency", "devise"}};
  // Gathers every gap before failing, in the order of the table: an empty city and NIF give
  // "Profil légal incomplet : ville, NIF".
  std::string missing;
  for (auto [member, label] : required) {
    if (!id.get(member).empty()) continue;
    if (!missing.empty()) missing += ", ";
    missing += label;
  }
  if (!missing.empty()) fail("Profil légal incomplet : " + missing);
  if (id.get("taxRegime") == "exempt" && id.get("exemptionReason").empty())
    fail("Le motif légal d'exonération est obligatoire");
  // Upper-cased only for the comparison, so "Sarl" matches while the returned identity keeps its
  // spelling.
  const std::string form = ascii_upper(id.get("legalForm"));
  if ((form == "SPA" || form == "SNC" || form == "SCS" || form == "EURL" || form == "SARL") &&
      id.get("shareCapital").empty())
    fail("Le capital social est obligatoire pour cette forme juridique");
  fiscal_seller_rules(id);
  return id;
}

std::string fiscal_seller_snapshot(const FiscalSellerIdentity& id) {
  std::string out;
  fiscal_seller_snapshot_append(out, id);
  return out;
}

// Adds to the end of out without clearing it, so a caller can embed the object in a larger text.
// Empty members are written as well.
void fiscal_seller_snapshot_append(std::string& out, const FiscalSellerIdentity& id) {
  out += '{';
  for (std::size_t i = 0; i < kSellerMembers.size(); ++i) {
    if (i) out += ',';
    json::write_plain_key(out, kSellerMembers[i]);
    json::write_string(out, id.values[i]);
  }
  out += '}';
}

FiscalSellerIdentity fiscal_seller_parse(std::string_view text) { return identity_from_value(parse_json_text(text)); }

// Unreadable text gives an identity with every member empty instead of an error. Exceptions other
// than Error still pass through.
FiscalSellerIdentity fiscal_seller_or_empty(std::string_view text) {
  try {
    return fiscal_seller_parse(text);
  } catch (const Error&) {
    return {};
  }
}

}  // namespace kr::seller
