// Out-of-bounds input over the writing commands of contacts, repairs, stock,
// purchases, purchase drafts and orders, held carts, documents, expenses,
// payroll periods and the books: a text past the shared limits, an id too long, an amount
// or quantity too large or not a number, a quantity below zero, a value of
// the wrong JSON type. Each is refused with its text, changes no table, and
// the same call with its ordinary arguments then succeeds.
//
// Each command starts from the arguments and state of its fault row (the
// tables in fault_rows_<area>.cpp), so the cases below only say what they
// spoil. A bad value is written as raw JSON text: a number no parser may
// read ("1e999", "NaN") is refused before any reader runs.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "db/util/bounds.h"
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

// One spoilt argument: the value at `pointer` replaced by the JSON text `raw`.
struct Spoil {
  // A JSON pointer into the row's ordinary arguments, such as /items/0/unitCost. The last member
  // may be absent there, because the write in spoilt() then adds it; its parent must be an object,
  // an array or null, as a pointer that goes on below a string or a number throws.
  std::string pointer;
  // Pasted into the payload as it stands, so a string carries its own quotes: "\"20\"" sends a
  // JSON string, while "20" would send a number.
  std::string raw;
  // Searched for anywhere in the reply's body. It has to be specific to the check that is meant:
  // an empty text would be found in any reply.
  std::string refusal;  // a part of the error text
};

// All the spoils of one command from one starting state. The pair of command and label picks the
// fault row and also makes the test's name, so no two rows may share it.
struct BoundsRow {
  std::string command;
  std::string label;  // the fault row's label ("" for the first row)
  // Tried in this order on one till, but not piled up: each starts again from the ordinary
  // arguments, with a single value changed.
  std::vector<Spoil> spoils;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BoundsRow. Without it a failing parameter would be shown as the raw bytes of the struct.
void PrintTo(const BoundsRow& r, std::ostream* os) { *os << r.command << (r.label.empty() ? "" : " ") << r.label; }

// One character past the longest text that AtTheLimitsEverythingPasses gets through (500). dump()
// adds the quotes, so this is ready to paste as a raw value.
const std::string kText = json(std::string(501, 'a')).dump();
// One past the 128 characters that the edge test below accepts for an id.
const std::string kId = json(std::string(129, 'x')).dump();
// A thousand times the 1e9 that the edge test accepts as an amount. It is an ordinary number to
// the JSON parser, so it is the command's own check that has to refuse it.
const std::string kHuge = "1e12";
// Still finite as a double, whose largest value is about 1.8e308, so it parses and reaches the
// command. 1e999 is past that range and ends as a JSON error instead.
const std::string kVast = "1e300";

// The four shared refusals are taken from bounds.h and not typed again, so a change of wording
// there needs no change in the rows.
const std::string kName(kr::kNameTooLong);
const std::string kBadId(kr::kIdInvalid);
const std::string kAmount(kr::kAmountOutOfBounds);
const std::string kQuantity(kr::kQuantityOutOfBounds);
// Stops at the backtick, so one constant serves for wrong types whatever comes after it in the
// reply.
const std::string kArgs = "invalid args `";
const std::string kJson = "JSON error";
// A purchase draft answers with this text for a broken shape as well as for a bad number: items
// given as a string, lines given as a string, a line that is no object, a quantity of -1, cases
// sent as "2". The wrong types in that row therefore do not expect kArgs.
const std::string kDraftLine = "Chaque ligne requiert un produit, une quantité positive et un coût valide";

// The refusal named is that of the check the value really meets, which is not always the shared
// one. kHuge as a contact's credit limit gives kAmount, but as a sales document's discount it
// gives that command's own text about totals. When a check is added ahead of another in a command,
// the texts expected here may have to move with it.
const std::vector<BoundsRow>& rows() {
  // Built once, at the first call, and handed out by reference. The strings it copies from are
  // defined above it in this file.
  static const std::vector<BoundsRow> r = {
      // Contacts.
      {"upsert_contact", "",
       {{"/contact/name", kText, kName},
        {"/contact/notes", kText, kName},
        {"/contact/phone", kText, kName},
        {"/contact/id", kId, kBadId},
        {"/contact/creditLimit", kHuge, kAmount},
        {"/contact/balance", "1e999", kJson},
        {"/contact", "\"x\"", kArgs}}},
      {"upsert_contact", "cashier", {{"/contact/address", kText, kName}, {"/contact/email", kText, kName}}},
      {"delete_contact", "", {{"/id", kId, kBadId}}},
      {"archived_contact_restore", "", {{"/id", kId, kBadId}}},
      {"contacts_settle_credit", "",
       {{"/amount", kHuge, kAmount}, {"/amount", "\"20\"", kArgs}, {"/contactId", kId, kBadId}}},
      {"contacts_pay_out_credit", "", {{"/amount", kVast, kAmount}, {"/amount", "NaN", kJson}}},
      // Repairs.
      {"repairs_save", "",
       {{"/ticket/device", kText, kName},
        {"/ticket/fault", kText, kName},
        {"/ticket/notes", kText, kName},
        {"/ticket/customerName", kText, kName},
        {"/ticket/customerPhone", kText, kName},
        {"/ticket/serial", kText, kName},
        {"/ticket/quote", kHuge, kAmount},
        {"/ticket/quote", "-1", "Le prix convenu doit être un montant positif"},
        {"/ticket/customerId", kId, kBadId},
        {"/ticket/id", kId, kBadId},
        {"/ticket", "[1]", kArgs}}},
      {"repairs_save", "edit", {{"/ticket/accessories", kText, kName}}},
      {"repairs_set_status", "", {{"/id", kId, kBadId}, {"/status", kText, kName}}},
      {"repairs_take_deposit", "",
       {{"/amount", kHuge, kAmount}, {"/amount", "0", "Settlement amount must be positive"}, {"/id", kId, kBadId}}},
      // Stock.
      {"stock_adjust", "",
       {{"/reason", kText, kName},
        {"/note", kText, kName},
        {"/productId", kId, kBadId},
        {"/delta", "1e7", kQuantity},
        {"/delta", "\"x\"", kArgs}}},
      {"add_inventory_batch", "",
       {{"/quantity", "1e7", kQuantity},
        {"/unitCost", kHuge, kAmount},
        {"/amountPaid", kVast, kAmount},
        {"/productId", kId, kBadId},
        {"/supplierId", kId, kBadId}}},
      {"inventory_batch_set_expiry", "", {{"/expiryDate", kText, "Date de péremption invalide"},
                                         {"/batchId", "\"x\"", kArgs}}},
      {"stocktake_create", "", {{"/name", kText, kName}}},
      {"stocktake_count_line", "",
       {{"/countedQuantity", "1e7", kQuantity},
        {"/varianceReason", kText, kName},
        {"/note", kText, kName},
        {"/productId", kId, kBadId},
        {"/sessionId", kId, kBadId}}},
      {"stocktake_submit", "", {{"/id", kId, kBadId}}},
      {"stocktake_cancel", "", {{"/id", kId, kBadId}}},
      {"stocktake_post", "", {{"/id", kId, kBadId}}},
      {"assembly_recipe_save", "",
       {{"/recipe/name", kText, kName},
        {"/recipe/items/0/quantity", "1e7", kQuantity},
        {"/recipe/items", "\"x\"", kArgs}}},
      {"assembly_recipe_archive", "", {{"/id", kId, kBadId}}},
      {"assembly_post", "build",
       {{"/request/outputQuantity", "1e7", kQuantity},
        {"/request/note", kText, kName},
        {"/request/recipeId", kId, kBadId}}},
      {"product_units_add", "",
       {{"/serials/0", kText, kName}, {"/productId", kId, kBadId}, {"/serials", "\"x\"", kArgs}}},
      {"product_unit_remove", "", {{"/serial", kText, kName}, {"/productId", kId, kBadId}}},
      // Purchases.
      {"purchase_create", "",
       {{"/items/0/quantity", "1e7", kQuantity},
        {"/items/0/unitCost", kHuge, kAmount},
        {"/discount", kHuge, kAmount},
        {"/note", kText, kName},
        {"/supplierName", kText, kName},
        {"/items", "\"x\"", kArgs},
        {"/terms/invoice_number", kText, kName},
        {"/terms/due_date", kText, kName},
        {"/terms/payment_method", kText, kName},
        {"/terms/business_date", kText, kName},
        {"/terms/landed_charges", R"([{"kind":)" + kText + R"(,"amount":1,"basis":"value"}])", kName},
        {"/terms/invoice_total", kHuge, kAmount}}},
      {"purchase_update", "",
       {{"/items/0/unitCost", kHuge, kAmount},
        {"/note", kText, kName},
        {"/id", kId, kBadId},
        {"/terms", R"({"invoice_number":)" + kText + "}", kName}}},
      {"purchase_variant_create", "", {{"/label", kText, kName}, {"/parentId", kId, kBadId}}},
      {"purchase_attachment_add", "", {{"/purchaseId", kId, kBadId}}},
      {"purchase_return_create", "",
       {{"/refundAmount", kHuge, kAmount},
        {"/items/0/quantity", "1e7", kQuantity},
        {"/note", kText, kName},
        {"/documentDate", kText, kName},
        {"/terms/invoice_number", kText, kName},
        {"/terms/payment_method", kText, kName},
        {"/terms/business_date", kText, kName}}},
      {"supplier_payment_create", "",
       {{"/amount", kHuge, kAmount}, {"/note", kText, kName}, {"/supplierId", kId, kBadId}}},
      {"supplier_payment_allocate", "", {{"/amount", kHuge, kAmount}, {"/paymentId", kId, kBadId}}},
      {"supplier_credit_apply", "", {{"/amount", kHuge, kAmount}, {"/purchaseId", kId, kBadId}}},
      // Purchase drafts, orders and the supplier catalogue.
      {"purchase_draft_save", "",
       {{"/draft/items", "\"x\"", kDraftLine},
        {"/draft/items", R"({"lines":"x"})", kDraftLine},
        {"/draft/items/0", "\"x\"", kDraftLine},
        {"/draft/items/0/quantity", "-1", kDraftLine},
        {"/draft/items/0/cases", "\"2\"", kDraftLine},
        {"/draft/items/0/quantity", "1e7", kQuantity},
        {"/draft/items/0/unitCost", kHuge, kAmount},
        {"/draft/items/0/productId", kId, kBadId},
        {"/draft/items/0/name", kText, kName},
        {"/draft/discount", kHuge, kAmount},
        {"/draft/amountPaid", "-1e12", kAmount},
        {"/draft/note", kText, kName},
        {"/draft/supplierName", kText, kName},
        {"/draft/supplierId", kId, kBadId},
        {"/draft/documentDate", kText, kName},
        {"/draft/storeId", kId, kBadId},
        {"/draft/id", kId, kBadId}}},
      {"purchase_draft_delete", "", {{"/id", kId, kBadId}}},
      // A held cart.
      {"register_save_session", "",
       {{"/session/discount", kHuge, kAmount},
        {"/session/clientCarts/2/0/quantity", "1e7", kQuantity},
        {"/session/clientCarts/2/0/price", "-1e12", kAmount},
        {"/session/clientCarts", "\"x\"", kArgs}}},
      {"purchase_draft_restore", "", {{"/id", kId, kBadId}}},
      {"purchase_order_save", "",
       {{"/input/note", kText, kName},
        {"/input/lines/0/quantity", "0", "une quantité positive"},
        {"/input/lines/0/unitCost", kHuge, kAmount}}},
      {"purchase_order_transition", "", {{"/reason", kText, kName}, {"/id", kId, kBadId}}},
      {"supplier_catalog_save", "", {{"/input/unitCost", kHuge, kAmount}, {"/input/supplierSku", kText, kName}}},
      {"supplier_catalog_archive", "", {{"/id", kId, kBadId}}},
      // The day's closure: its id is also its withdrawal's transfer id.
      {"closure_finalize", "", {{"/closureId", kId, kBadId}}},
      // Documents.
      {"fiscal_invoice_issue", "", {{"/saleId", kId, kBadId}}},
      {"fiscal_credit_note_issue", "", {{"/invoiceId", kId, kBadId}}},
      {"fiscal_document_void", "", {{"/reason", kText, kName}, {"/documentId", kId, kBadId}}},
      {"fiscal_document_record_print", "", {{"/documentId", kId, kBadId}}},
      {"delivery_note_issue", "",
       {{"/note", json(std::string(1001, 'n')).dump(), "Note trop longue"},
        {"/driver", json(std::string(81, 'd')).dump(), "Nom du chauffeur ou véhicule trop long"},
        {"/lines", "\"x\"", kArgs},
        {"/lines/0/quantity", "-1", "Quantité non disponible à livrer"},
        {"/saleId", kId, kBadId}}},
      {"delivery_note_cancel", "", {{"/reason", kText, kName}, {"/documentId", kId, kBadId}}},
      {"sales_document_save", "",
       {{"/document/note", kText, kName},
        {"/document/customerName", kText, kName},
        {"/document/customerId", kId, kBadId},
        {"/document/validUntil", kText, kName},
        {"/document/id", kId, kBadId},
        {"/document/discount", kHuge, "Sales document totals are invalid"},
        {"/document/items", "\"x\"", "A sales document must contain at least one item"}}},
      {"sales_document_update_status", "", {{"/id", kId, kBadId}, {"/status", kText, kName}}},
      // Expenses, recurring charges and notices.
      {"expense_create", "",
       {{"/draft/amount", kHuge, kAmount},
        {"/draft/amount", "\"12.5\"", kArgs},
        {"/draft/category", kText, kName},
        {"/draft/note", kText, kName},
        {"/draft/supplierId", kId, kBadId},
        {"/requestId", kId, kBadId}}},
      {"expense_reverse", "", {{"/reason", kText, "ne peut pas dépasser 500 caractères"}, {"/expenseId", kId, kBadId}}},
      {"expense_attachment_add", "",
       {{"/expenseId", kId, kBadId}, {"/content", "[256]", kArgs}, {"/fileName", kText, "Nom de fichier invalide"}}},
      {"recurring_charge_save", "",
       {{"/draft/amount", kHuge, kAmount},
        {"/draft/label", kText, kName},
        {"/draft/note", kText, kName},
        {"/draft/id", kId, kBadId},
        {"/draft/intervalCount", "61", "L'intervalle doit être compris entre 1 et 60"}}},
      {"recurring_obligation_pay", "", {{"/amount", kHuge, kAmount}, {"/occurrenceId", kId, kBadId}}},
      {"recurring_obligation_cancel", "", {{"/reason", kText, kName}, {"/occurrenceId", kId, kBadId}}},
      {"notification_create", "", {{"/draft/title", kText, kName}, {"/draft/message", kText, kName}}},
      {"notification_mark_read", "", {{"/notificationId", kId, kBadId}}},
      // Payroll periods.
      {"payroll_period_create", "",
       {{"/startDate", kText, "Le début doit utiliser AAAA-MM-JJ"}, {"/endDate", "20241231", kArgs}}},
      {"payroll_entry_update", "",
       {{"/entry/allowances", kHuge, kAmount},
        {"/entry/deductions", "-1", "Les valeurs de paie doivent être positives"},
        {"/entry/units", "\"1\"", kArgs},
        {"/entry/note", kText, kName},
        {"/entry/employeeId", kId, kBadId},
        {"/periodId", kId, kBadId}}},
      {"payroll_period_pay", "", {{"/locationId", kId, kBadId}, {"/id", kId, kBadId}}},
      // Monthly pay.
      {"pay_month_open", "", {{"/month", kText, "Le mois doit utiliser AAAA-MM-JJ"}, {"/prepare", "1", kArgs}}},
      {"pay_line_pay", "",
       {{"/locationId", kId, kBadId}, {"/periodId", kId, kBadId}, {"/employeeId", kId, kBadId},
        {"/expected", "\"1\"", kArgs}}},
      {"pay_line_adjust", "",
       {{"/allowances", kHuge, kAmount},
        {"/allowances", "-1", "La prime est invalide"},
        {"/extraDeductions", "-0.01", "La retenue est invalide"},
        {"/note", kText, kName},
        {"/periodId", kId, kBadId}}},
      {"pay_month_pay_due", "",
       {{"/month", "\"2025-13\"", "Le mois doit utiliser AAAA-MM-JJ"}, {"/locationId", kId, kBadId},
        {"/expected", "\"1\"", kArgs}}},
      {"staff_advance_give", "",
       {{"/amount", kHuge, kAmount},
        {"/amount", "0.004", "Le montant de l'avance doit être positif"},
        {"/source", "\"Drawer\"", "Compte de paiement introuvable"},
        {"/source", kId, kBadId},
        {"/note", kText, kName},
        {"/employeeId", kId, kBadId}}},
      {"staff_payment_cancel", "",
       {{"/reason", "\" ab \"", "Le motif de l'annulation doit contenir au moins 3 caractères"},
        {"/reason", kText, "Le motif de l'annulation ne peut pas dépasser 500 caractères"},
        {"/paymentId", kId, kBadId}}},
      {"pay_line_decide", "",
       {{"/amount", kHuge, kAmount}, {"/amount", "-1", "Le montant est invalide"}, {"/note", kText, kName}, {"/employeeId", kId, kBadId}}},
      // The books.
      {"gl_manual_journal_post", "",
       {{"/draft/lines/0/debit", kVast, "L’écriture doit être équilibrée et positive"},
        {"/draft/lines/0/debit", "1e999", kJson},
        {"/draft/lines", "\"x\"", kArgs}}},
      {"vat_adjustment_create", "",
       {{"/draft/2", "-1", "Ajustement TVA invalide"},
        {"/draft/4", kHuge, "Ajustement TVA invalide"},
        {"/draft/4", "NaN", kJson}}},
      {"bank_statement_import", "",
       {{"/draft/openingBalance", kHuge, "Soldes bancaires invalides"},
        {"/draft/lines/0/3", kHuge, "Une ligne du relevé est invalide ou hors période"},
        {"/draft/lines/0", "[1]", kArgs}}},
      {"bank_statement_match", "",
       {{"/amount", kVast, "Le montant rapproché dépasse un solde ou porte le mauvais signe"},
        {"/amount", "\"-100\"", kArgs}}},
  };
  return r;
}

// A fault till that also takes a call's payload as text.
struct BoundsTill : FaultTill {
  using FaultTill::FaultTill;
  // FaultTill's call() takes a json value, and such a value cannot carry "NaN" or "1e999" as
  // written: dump() turns a number that is not finite into null. The payload therefore goes to the
  // dispatcher as text. The promise turns the callback into a plain return value.
  CallResult call_text(const std::string& name, const std::string& payload) {
    std::promise<app::InvokeReply> p;
    auto f = p.get_future();
    // The callback holds p by reference, so this function must not return before it has run; the
    // get() below sees to that. If the dispatcher never called back, get() would wait forever.
    dispatcher_->invoke(app::InvokeRequest{name, payload, "main"},
                        [&p](app::InvokeReply r) { p.set_value(std::move(r)); });
    auto r = f.get();
    return {r.ok, r.body};
  }
};

// Both names must match exactly, and an empty label matches only a row without one. The loops go
// by reference because the address of the row is returned: that of a loop copy would dangle. Null
// means there is no such row, which the test reports by name.
const FaultRow* fault_row(const std::string& command, const std::string& label) {
  for (const auto& a : fault_areas())
    for (const auto& r : a.rows)
      if (r.command == command && r.label == label) return &r;
  return nullptr;
}

// The arguments with the value at `pointer` replaced by the raw text.
std::string spoilt(json args, const Spoil& s) {
  // The value is swapped in the text, not in the json, so that it can be something json cannot
  // hold. With /amount and 1e999, {"amount":20} first becomes an object with the mark as its
  // amount, and then {"amount":1e999}. The control characters keep the mark apart from any
  // ordinary argument.
  static const std::string mark = "\x01spoilt\x01";
  // args is the function's own copy, so the caller's arguments stay whole for the next spoil and
  // for the clean call at the end.
  args[json::json_pointer(s.pointer)] = mark;
  std::string text = args.dump();
  // dump() escapes the control characters, so the mark has to be looked for in its dumped form.
  // That form includes the quotes, which must go too: left in place, they would turn a raw -1 into
  // the string "-1".
  const std::string quoted = json(mark).dump();
  const auto at = text.find(quoted);
  // The mark was put in just above, so the search finds it. Were it ever missing, at would be npos
  // and replace() would throw rather than send the arguments unspoilt.
  text.replace(at, quoted.size(), s.raw);
  return text;
}

class InputBounds : public testing::TestWithParam<BoundsRow> {};

TEST_P(InputBounds, RefusedWithItsTextAndNothingWritten) {
  const BoundsRow& row = GetParam();
  const FaultRow* base = fault_row(row.command, row.label);
  // An assertion that ends the test, since base is dereferenced on the next line. It catches a
  // label or a command renamed in the fault rows but not here.
  ASSERT_NE(base, nullptr) << "no fault row for " << row.command << " " << row.label;
  BoundsTill t(base->fixture);
  // Made after the till, because the arguments are drawn from its state.
  const json args = base->args(t);
  // Taken after the arguments are built: their function gets the till by non-const reference, and
  // anything it wrote there would otherwise count as a change made by the first refused call.
  const std::string before = t.dump(false);
  // The till is not rebuilt between spoils. That works as long as each refusal writes nothing;
  // once one call does get through, the comparisons after it fail as well, so read the first
  // failure first.
  for (const Spoil& s : row.spoils) {
    // Cuts the value to 40 characters in the trace, as kText alone would fill 503.
    SCOPED_TRACE(fmt::format("{} {} = {:.40}", row.command, s.pointer, s.raw));
    const CallResult r = t.call_text(row.command, spoilt(args, s));
    EXPECT_FALSE(r.ok) << r.body;
    // A refusal alone proves little: a call turned away for another reason would pass the check
    // above. The text ties it to the spoilt value.
    EXPECT_NE(r.body.find(s.refusal), std::string::npos) << r.body;
    // Compared inside EXPECT_TRUE, so a failure prints the short message and not two whole dumps,
    // as EXPECT_EQ would.
    EXPECT_TRUE(t.dump(false) == before) << "a table changed";
  }
  // Shows that the ordinary arguments were good all along, so the refusals came from the spoilt
  // values. It has to come last: it writes, and the dump in before no longer describes the tables
  // after it.
  const CallResult clean = t.call(row.command, args);
  EXPECT_TRUE(clean.ok) << "after the refusals: " << clean.body;
}

// GoogleTest wants parameter names of letters, digits and underscores, without duplicates.
// repairs_save with the label edit gives repairs_save_edit; any other character becomes an
// underscore, so two labels that differ only in punctuation would clash.
std::string row_name(const testing::TestParamInfo<BoundsRow>& info) {
  std::string n = info.param.command + (info.param.label.empty() ? "" : "_" + info.param.label);
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Commands, InputBounds, testing::ValuesIn(rows()), row_name);

// The bounds are inclusive and count characters, not bytes; a draft line
// still being keyed may stand at 0.
TEST(InputBoundsEdge, AtTheLimitsEverythingPasses) {
  // One till for the three calls, in this order: the ticket names the contact that the first call
  // saves.
  BoundsTill t("till");
  std::string text;
  // This letter takes two bytes in UTF-8, so the text is 500 characters but 1000 bytes. A check
  // that counted bytes would refuse it.
  for (int i = 0; i < 500; ++i) text += "é";
  const std::string id(128, 'i');
  EXPECT_TRUE(t.call("upsert_contact", {{"contact",
                                         {{"id", id}, {"type", "client"}, {"name", text}, {"phone", text},
                                          {"email", ""}, {"address", text}, {"notes", text}, {"balance", 0},
                                          {"creditLimit", 1e9}}},
                                        {"authToken", t.manager_token}})
                  .ok);
  // The reply is kept so that a failure shows the refusal's text. The quote stands at 1e9, the
  // same highest amount as the contact's credit limit above.
  const auto ticket = t.call("repairs_save", {{"ticket",
                                               {{"customerId", id}, {"device", text}, {"fault", text},
                                                {"notes", text}, {"serial", "AB12"}, {"quote", 1e9}}},
                                              {"authToken", t.manager_token}});
  EXPECT_TRUE(ticket.ok) << ticket.body;
  // Here items is an object holding lines and terms. The extra braces around the line matter: they
  // make lines an array of one object, where a single pair would make it the object itself. The
  // quantity of 0 passes where -1 is refused in the rows above, and 1e6 cases pass where a
  // quantity of 1e7 does not.
  const auto draft = t.call(
      "purchase_draft_save",
      {{"draft",
        {{"id", id}, {"storeId", "default"}, {"userId", ""}, {"note", text}, {"discount", 1e9},
         {"items",
          {{"lines", {{{"productId", id}, {"name", text}, {"quantity", 0}, {"cases", 1e6}, {"unitCost", 1e9}}}},
           {"terms", {{"tax_rate", 19}}}}},
         {"updatedAt", ""}}},
       {"authToken", t.manager_token}});
  EXPECT_TRUE(draft.ok) << draft.body;
}

}  // namespace
}  // namespace kr::test
