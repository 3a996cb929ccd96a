#pragma once
// Every (domain, action) pair the system writes to the journal of domain
// events. Writers name one of these constants instead of spelling texts, so a
// reader that compares plain texts never meets a misspelt one. Underscore and
// hyphen forms are both kept exactly as readers expect them.
#include <string_view>

namespace kr::db {

struct DomainEventKind {
  std::string_view domain;
  std::string_view action;
  constexpr bool operator==(const DomainEventKind&) const = default;
};

namespace event_kind {
// Sales and checkout; LAN sales and replayed phone sales.
inline constexpr DomainEventKind kSaleCreated{"sales", "created"};
inline constexpr DomainEventKind kSaleRefunded{"sales", "refunded"};
inline constexpr DomainEventKind kSaleExchanged{"sales", "exchanged"};
inline constexpr DomainEventKind kSalePutOnAccount{"sales", "put_on_account"};
// Stock: "changed" follows each sale, refund, exchange, purchase written and
// purchase return, from the same writer.
inline constexpr DomainEventKind kStockChanged{"stock", "changed"};
inline constexpr DomainEventKind kStockAdjusted{"stock", "adjusted"};
inline constexpr DomainEventKind kStockReceived{"stock", "received"};
inline constexpr DomainEventKind kStockLotExpiryCorrected{"stock", "lot-expiry-corrected"};
inline constexpr DomainEventKind kStockAssemblyBuilt{"stock", "assembly-built"};
inline constexpr DomainEventKind kStockAssemblyBroken{"stock", "assembly-broken"};
inline constexpr DomainEventKind kStockAssemblyRecipeSaved{"stock", "assembly-recipe-saved"};
inline constexpr DomainEventKind kStockAssemblyRecipeArchived{"stock", "assembly-recipe-archived"};
// Purchases, purchase orders and the supplier catalogue.
inline constexpr DomainEventKind kPurchaseCreated{"purchases", "created"};
inline constexpr DomainEventKind kPurchaseUpdated{"purchases", "updated"};
inline constexpr DomainEventKind kPurchaseReturned{"purchases", "returned"};
inline constexpr DomainEventKind kPurchaseAttachmentAdded{"purchases", "attachment_added"};
inline constexpr DomainEventKind kPurchaseOrderSaved{"purchases", "order_saved"};
inline constexpr DomainEventKind kPurchaseOrderTransition{"purchases", "order_transition"};
inline constexpr DomainEventKind kSupplierCatalogSaved{"purchases", "supplier_catalog_saved"};
inline constexpr DomainEventKind kSupplierCatalogArchived{"purchases", "supplier_catalog_archived"};
// Purchase drafts.
inline constexpr DomainEventKind kDraftSaved{"drafts", "saved"};
inline constexpr DomainEventKind kDraftDeleted{"drafts", "deleted"};
inline constexpr DomainEventKind kDraftRestored{"drafts", "restored"};
// Catalogue.
inline constexpr DomainEventKind kProductUpserted{"products", "upserted"};
inline constexpr DomainEventKind kProductDeleted{"products", "deleted"};
inline constexpr DomainEventKind kProductRestored{"products", "restored"};
inline constexpr DomainEventKind kFamilyUpserted{"products", "family-upserted"};
inline constexpr DomainEventKind kFamiliesReordered{"products", "families-reordered"};
inline constexpr DomainEventKind kCatalogReferenceSaved{"products", "catalog-reference-saved"};
inline constexpr DomainEventKind kCatalogReferencesMerged{"products", "catalog-references-merged"};
// Pricing: "changed" follows a product save that changes a price.
inline constexpr DomainEventKind kPricingChanged{"pricing", "changed"};
inline constexpr DomainEventKind kPriceListSaved{"pricing", "price-list-saved"};
inline constexpr DomainEventKind kPriceListArchived{"pricing", "price-list-archived"};
// Contacts, and a customer payment replayed from a phone (contacts/updated
// then cash/created).
inline constexpr DomainEventKind kContactUpserted{"contacts", "upserted"};
inline constexpr DomainEventKind kContactArchived{"contacts", "archived"};
inline constexpr DomainEventKind kContactRestored{"contacts", "restored"};
inline constexpr DomainEventKind kContactUpdated{"contacts", "updated"};
inline constexpr DomainEventKind kCashCreated{"cash", "created"};
// Shifts and settings.
inline constexpr DomainEventKind kClosureFinalized{"closures", "finalized"};
inline constexpr DomainEventKind kPosOptionsChanged{"settings", "pos_options_changed"};
// Staff (the first one is recorded inside its writer's transaction).
inline constexpr DomainEventKind kStaffAccountEmployeeCreated{"staff", "account-employee-created"};
inline constexpr DomainEventKind kStaffEmployeeSaved{"staff", "employee-saved"};
inline constexpr DomainEventKind kStaffRemarkAdded{"staff", "remark-added"};
inline constexpr DomainEventKind kStaffRemarkDeleted{"staff", "remark-deleted"};
inline constexpr DomainEventKind kStaffContractEnded{"staff", "contract-ended"};
inline constexpr DomainEventKind kStaffContractEndCancelled{"staff", "contract-end-cancelled"};
// Payroll: attendance, absences, pay periods ("past-attendance-added" is
// recorded inside its writer's transaction).
inline constexpr DomainEventKind kStaffClockIn{"staff", "clock-in"};
inline constexpr DomainEventKind kStaffClockOut{"staff", "clock-out"};
inline constexpr DomainEventKind kStaffAttendanceCorrected{"staff", "attendance-corrected"};
inline constexpr DomainEventKind kStaffAbsenceApproved{"staff", "absence-approved"};
inline constexpr DomainEventKind kStaffPastAttendanceAdded{"staff", "past-attendance-added"};
inline constexpr DomainEventKind kPayrollDraftCreated{"staff", "payroll-draft-created"};
inline constexpr DomainEventKind kPayrollDraftRecalculated{"staff", "payroll-draft-recalculated"};
inline constexpr DomainEventKind kPayrollDraftDeleted{"staff", "payroll-draft-deleted"};
inline constexpr DomainEventKind kPayrollEntryUpdated{"staff", "payroll-entry-updated"};
inline constexpr DomainEventKind kPayrollApproved{"staff", "payroll-approved"};
inline constexpr DomainEventKind kPayrollReopened{"staff", "payroll-reopened"};
inline constexpr DomainEventKind kPayrollPaid{"staff", "payroll-paid"};
inline constexpr DomainEventKind kAdvanceGiven{"staff", "advance-given"};
inline constexpr DomainEventKind kAdvanceCancelled{"staff", "advance-cancelled"};
inline constexpr DomainEventKind kSalaryPaid{"staff", "salary-paid"};
inline constexpr DomainEventKind kSalaryPaymentCancelled{"staff", "salary-payment-cancelled"};
inline constexpr DomainEventKind kPayAmountDecided{"staff", "pay-amount-decided"};
}  // namespace event_kind

}  // namespace kr::db
