// The receipt code printed as a barcode on every receipt and typed or
// scanned to find a sale again: "R" and 10 digits derived from the sale id.
// The core computes the same code for its index of receipt codes, so the two
// must agree byte for byte (64-bit FNV-1a of the trimmed id's UTF-8 bytes).

const FNV_OFFSET = 0xcbf29ce484222325n;
const FNV_PRIME = 0x100000001b3n;
const MASK_64 = 0xffffffffffffffffn;
const MODULUS = 10_000_000_000n;
const encoder = new TextEncoder();

export function receiptCode(saleId: string): string {
  let hash = FNV_OFFSET;
  for (const byte of encoder.encode(saleId.trim())) {
    hash ^= BigInt(byte);
    hash = (hash * FNV_PRIME) & MASK_64;
  }
  return 'R' + (hash % MODULUS).toString().padStart(10, '0');
}

const CODE_FORM = /^R\d{10}$/;

/** A typed or scanned text as a receipt code (trimmed, upper-cased), or null when it is none. */
export function readReceiptCode(text: string): string | null {
  const code = text.trim().toUpperCase();
  return CODE_FORM.test(code) ? code : null;
}

/** True when the scanned text is the receipt code of this sale. */
export function matchesReceiptCode(text: string, saleId: string): boolean {
  const code = readReceiptCode(text);
  return code !== null && code === receiptCode(saleId);
}
