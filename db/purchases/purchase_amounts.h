#pragma once
// The arithmetic of a supplier invoice before anything is written: each
// line's quantity and the line checks, the invoice total from the terms, and
// the spread of the amount paid at reception over the lines. Pure functions.
#include <string_view>
#include <vector>

#include "db/purchases/purchase_records.h"

namespace kr::purchases {

// cases × u + loose units (u = units per case when above 0, else 1) when
// cases or loose units are above 0; otherwise `quantity`.
double purchase_line_quantity(const PurchaseLinePayload& line);

// Refuses a list of more than kMaxDocumentLines lines with
// kTooManyDocumentLines, first; then with `empty_text` when it is empty and with `bad_text`
// at the first line without a product (blank after trimming), with a
// quantity that is not a finite number above 0, a unit cost, cases or loose
// units that are not finite numbers >= 0, a units per case that is not
// finite, or cases above 0 with units per case not above 0.
void check_purchase_lines(const std::vector<PurchaseLinePayload>& lines, std::string_view empty_text,
                          std::string_view bad_text);

// round(((tax_rate / 100 + 1) × (subtotal − discount) + additional_costs) ×
// 100) / 100, halves away from zero. Refusals: "Taxe ou frais
// supplémentaires invalides" (tax rate outside 0..100 or not finite,
// additional costs negative or not finite), "Date d'échéance invalide" (a
// due date that is not "%Y-%m-%d"), "Total invalide", and "Le total saisi
// de la facture ne correspond pas au total calculé" (an entered invoice
// total more than 0.01 away, or not finite).
double purchase_invoice_total(double subtotal, double discount, const InvoiceTerms& terms);

// Each line's total, their sum, the landed costs spread over the lines and
// the invoice total; refuses "Discount exceeds the purchase total" and
// "Payment exceeds the amount due" (each beyond a cent), after the refusals
// of purchase_invoice_total.
struct PurchaseFigures {
  std::vector<double> line_totals;
  double subtotal = 0;
  std::vector<double> landed;
  double total = 0;
};
PurchaseFigures purchase_figures(const std::vector<PurchaseLinePayload>& lines, double discount, double amount_paid,
                                 const InvoiceTerms& terms);

// The amount paid spread over the lines' totals: each line but the last
// round(t × A / S × 100) / 100, the last what remains; all 0 when A or S is
// not above 0.
std::vector<double> round_purchase_amount(const std::vector<double>& line_totals, double amount_paid);

// Rounds to cents, halves away from zero.
double round_cents(double amount);

// A "%Y-%m-%d" date that exists.
bool is_iso_date(std::string_view text);

}  // namespace kr::purchases
