// Serial numbers (IMEI) sold on a line: what the core knows of a unit, and
// how a typed or scanned serial is judged before it joins the sale.
import { normalizeSerial } from '../input';

export interface ProductUnit {
  productId: string;
  productName: string;
  serial: string;
  status: string;
  receivedAt?: string;
  saleId?: string | null;
  soldAt?: string | null;
  customerName?: string | null;
  warrantyUntil?: string | null;
}

export type SerialCheck =
  | { ok: true; serial: string; known: boolean }
  | { ok: false; reason: 'empty' | 'on-sale' | 'sold'; serial: string; unit?: ProductUnit };

/**
 * A serial for product `productId`: refused when already on the sale (this
 * cart or the picker's own list) or sold; a serial the core does not know is
 * accepted as new.
 */
export function checkSerial(
  text: string,
  productId: string,
  onSale: ReadonlySet<string>,
  units: readonly ProductUnit[],
): SerialCheck {
  const serial = normalizeSerial(text);
  if (serial === '') return { ok: false, reason: 'empty', serial };
  if (onSale.has(serial)) return { ok: false, reason: 'on-sale', serial };
  const unit = units.find((u) => u.productId === productId && normalizeSerial(u.serial) === serial);
  if (unit && unit.status === 'sold') return { ok: false, reason: 'sold', serial, unit };
  return { ok: true, serial, known: !!unit };
}

/** Product id → whether its units are tracked, from "unit-tracking-v1". */
export function readTrackedProducts(raw: unknown): Set<string> {
  const out = new Set<string>();
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return out;
  for (const [id, rule] of Object.entries(raw as Record<string, unknown>)) {
    if ((rule as { tracked?: unknown } | null)?.tracked === true) out.add(id);
  }
  return out;
}
