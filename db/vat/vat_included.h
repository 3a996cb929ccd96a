#pragma once
// The one rule of a sale line's VAT: prices carry their tax, so the VAT of an
// amount at a rate is the part rate / (100 + rate) of it. The invoice, the VAT
// register, the ledger and the accounting periods all take it from here; each
// keeps its own rounding point (a line, a rate group, a sale).

namespace kr::vat {

// The VAT included in `amount` at `rate` percent; none at a rate of 0 or less.
inline double vat_included(double amount, double rate) { return rate > 0 ? amount * rate / (rate + 100) : 0.0; }

}  // namespace kr::vat
