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

}  // namespace kr::seller
