// The VAT a price includes, by the core's own rule: prices carry their tax,
// so the VAT of an amount at a rate is the part rate / (100 + rate) of it,
// and none at a rate of 0 or less. Each caller rounds where it always has.
// The core and this copy are held to one table of cases
// (vat_included_cases.json), so a cart shows the VAT the books will hold.
export function vatIncluded(amount: number, rate: number): number {
  return rate > 0 ? (amount * rate) / (rate + 100) : 0;
}
