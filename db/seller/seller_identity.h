#pragma once
// The seller's legal identity inside the store profile ("legalIdentity"),
// as the profile save checks it: read and normalised, then the format rules
// (tax regime, identifiers, e-mail). Completeness is left to the issuing of
// documents.
#include <array>
#include <string>
#include <string_view>

namespace kr::seller {

// The 22 members, in the order of the JSON form.
inline constexpr std::array<std::string_view, 22> kSellerMembers = {
    "legalName", "tradeName", "address", "city",      "phone",      "email",    "rc",       "nif",
    "nis",       "ai",        "activity", "legalForm", "shareCapital", "fax",    "postalCode", "wilaya",
    "bankName",  "rib",       "logoUrl", "taxRegime", "exemptionReason", "currency"};

struct FiscalSellerIdentity {
  std::array<std::string, 22> values;  // in kSellerMembers order
  const std::string& get(std::string_view member) const;
};

// Reads and normalises the identity of a profile text; the JSON reader's
// message when the text or "legalIdentity" cannot be read.
FiscalSellerIdentity seller_identity_from_profile(std::string_view profile_json);
// The format rules; throws the rule's French message.
void fiscal_seller_rules(const FiscalSellerIdentity& id);
// Both, as the store profile save runs them.
void seller_identity_check(std::string_view profile_json);

// Before a document is issued: the profile's identity, complete ("Profil
// légal incomplet : " and every missing label), with its exemption reason
// and, for the legal forms that need one, its share capital; then the format
// rules. Returns the normalised identity.
FiscalSellerIdentity fiscal_seller_check(std::string_view profile_json);
// The compact JSON object of the 22 members, in order: the frozen copy a
// document keeps.
std::string fiscal_seller_snapshot(const FiscalSellerIdentity& id);
void fiscal_seller_snapshot_append(std::string& out, const FiscalSellerIdentity& id);
// Reads a frozen copy back (an object, or the 22 texts as an array); throws
// the reader's text. Readers of stored documents use `fiscal_seller_or_empty`.
FiscalSellerIdentity fiscal_seller_parse(std::string_view text);
FiscalSellerIdentity fiscal_seller_or_empty(std::string_view text);

}  // namespace kr::seller
