#pragma once
// The built-in store profile: stored byte for byte as the first profile of a
// new database, and the target that an older stored profile is upgraded to.
// Raising "releaseManifestVersion" makes every database upgrade its profile
// once at its next opening.
#include <string_view>

namespace kr::db {

inline constexpr std::string_view kBuiltinStoreProfile = R"({
  "schemaVersion": 1,
  "releaseManifestVersion": 2,
  "layoutProfile": "standard-retail",
  "editableSettings": [
    "branding",
    "defaults",
    "catalog",
    "modules",
    "legalIdentity"
  ],
  "defaults": {
    "currency": "DA",
    "language": "fr",
    "productUnit": "pcs"
  },
  "branding": {
    "appName": "Kavrelo Store",
    "shortName": "KR",
    "primaryColor": "#16a34a"
  },
  "legalIdentity": {
    "legalName": "",
    "tradeName": "",
    "address": "",
    "city": "",
    "phone": "",
    "email": "",
    "rc": "",
    "nif": "",
    "nis": "",
    "ai": "",
    "activity": "",
    "logoUrl": "",
    "taxRegime": "vat",
    "exemptionReason": ""
  },
  "catalog": {
    "categories": []
  },
  "modules": {
    "weighted-goods": {
      "enabled": true,
      "scaleBarcodePrefix": "20"
    }
  }
})";

}  // namespace kr::db
