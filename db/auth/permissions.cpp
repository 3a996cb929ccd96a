/*
 * Answers whether a role may use a flag, from the account's own permission object with built-in
 * defaults behind it. The defaults are kept as one JSON text, which default_permissions parses and
 * has_permission then searches.
 */
#include "db/auth/permissions.h"

#include <string>

namespace kr::auth {

std::string_view default_permissions_json() {
  return R"({"canViewProducts":false,"canViewContacts":false,"canViewCashHistory":false,)"
         R"("canViewPurchases":false,"canViewReports":false,"canViewDashboard":false,"canViewStoreInfo":false,)"
         R"("canManageRepairs":true,"canVoidTransaction":true,"canApplyDiscount":true,"canApplyGift":true,)"
         R"("canUsePrixLibre":true,"canViewSalesHistory":true,"canProcessRefund":false,)"
         R"("canOverrideCreditLimit":false,"canViewOwnExpectedCash":false,"canViewOwnSessionSales":false,)"
         R"("canViewDayTreasury":false,"canPerformCashIn":true,"canPerformCashOut":false,)"
         R"("canReverseExpense":false,"canCloseShift":false,"canCloseDay":false,"canRecoverHeldSales":false,)"
         R"("canManageAttendance":false,"canRestoreArchives":false,"canManageDocumentSettings":false})";
}

const nlohmann::json& default_permissions() {
  // Parsed once, on the first call; initialising a local static is thread-safe, and the returned
  // reference stays valid for later callers.
  static const nlohmann::json parsed = nlohmann::json::parse(default_permissions_json());
  return parsed;
}

bool has_permission(std::string_view role, const nlohmann::json& permissions, std::string_view flag) {
  if (role == "manager") return true;
  const std::string key(flag);
  if (permissions.is_object()) {
    auto it = permissions.find(key);
    // A member of another type counts as absent: {"canVoidTransaction":"no"} falls through to the
    // default, which is true.
    if (it != permissions.end() && it->is_boolean()) return it->get<bool>();
  }
  const auto& defaults = default_permissions();
  auto it = defaults.find(key);
  // A flag the defaults do not list, such as a misspelt one, is refused.
  return it != defaults.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace kr::auth
