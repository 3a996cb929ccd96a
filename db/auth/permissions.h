#pragma once
// Roles and permission flags. The role "manager" (exactly) may do
// everything; any other role is judged flag by flag: the account's own
// permission object first (boolean members only), then the built-in
// defaults, then false.
#include <string_view>

#include <nlohmann/json.hpp>

namespace kr::auth {

// The 27 built-in defaults, in their order, as one JSON text.
std::string_view default_permissions_json();
const nlohmann::json& default_permissions();

bool has_permission(std::string_view role, const nlohmann::json& permissions, std::string_view flag);

// Flag names the core checks.
namespace perm {
inline constexpr std::string_view kViewProducts = "canViewProducts";
inline constexpr std::string_view kViewContacts = "canViewContacts";
inline constexpr std::string_view kViewCashHistory = "canViewCashHistory";
inline constexpr std::string_view kViewPurchases = "canViewPurchases";
inline constexpr std::string_view kViewReports = "canViewReports";
inline constexpr std::string_view kViewDashboard = "canViewDashboard";
inline constexpr std::string_view kViewStoreInfo = "canViewStoreInfo";
inline constexpr std::string_view kManageRepairs = "canManageRepairs";
inline constexpr std::string_view kVoidTransaction = "canVoidTransaction";
inline constexpr std::string_view kApplyDiscount = "canApplyDiscount";
inline constexpr std::string_view kApplyGift = "canApplyGift";
inline constexpr std::string_view kUsePrixLibre = "canUsePrixLibre";
inline constexpr std::string_view kViewSalesHistory = "canViewSalesHistory";
inline constexpr std::string_view kProcessRefund = "canProcessRefund";
inline constexpr std::string_view kOverrideCreditLimit = "canOverrideCreditLimit";
inline constexpr std::string_view kViewOwnExpectedCash = "canViewOwnExpectedCash";
inline constexpr std::string_view kViewOwnSessionSales = "canViewOwnSessionSales";
inline constexpr std::string_view kViewDayTreasury = "canViewDayTreasury";
inline constexpr std::string_view kPerformCashIn = "canPerformCashIn";
inline constexpr std::string_view kPerformCashOut = "canPerformCashOut";
inline constexpr std::string_view kReverseExpense = "canReverseExpense";
inline constexpr std::string_view kCloseShift = "canCloseShift";
inline constexpr std::string_view kCloseDay = "canCloseDay";
inline constexpr std::string_view kRecoverHeldSales = "canRecoverHeldSales";
inline constexpr std::string_view kManageAttendance = "canManageAttendance";
inline constexpr std::string_view kRestoreArchives = "canRestoreArchives";
inline constexpr std::string_view kManageDocumentSettings = "canManageDocumentSettings";
}  // namespace perm

}  // namespace kr::auth
