// The till's one open dialog at a time, and what each kind carries.
import type { TicketLine } from '../../labels/price_tickets';
import type { Sale } from '../../data/sales_types';
import type { CartItem, DiscountType } from '../cart/cart_types';
import type { TillProduct } from '../pricing';
import type { FeeBracket } from '../services/service_plans';
import type { RepairTicketRef } from '../services/repair_line';

export type Dialog =
  | { kind: 'payment'; text?: string }
  /** `initial`: a value typed ahead (the console's command line) in place of the line's own. */
  | { kind: 'quantity'; initial?: string }
  | { kind: 'discount'; type: DiscountType }
  | { kind: 'freePrice'; initial?: string }
  | { kind: 'return'; lines: CartItem[]; wholeCart: boolean }
  | { kind: 'cash'; type: 'add' | 'remove' }
  | { kind: 'carts' }
  | { kind: 'customer'; thenPay?: string }
  | { kind: 'loose'; line: CartItem }
  | { kind: 'topup'; service: TillProduct; brackets: FeeBracket[] }
  | { kind: 'repair'; service: TillProduct; ticket: RepairTicketRef | null }
  | { kind: 'serials'; product: TillProduct }
  | { kind: 'lineMenu'; lineId: string; at?: { x: number; y: number } }
  | { kind: 'addBarcode'; lineId: string }
  | { kind: 'printPrice'; ticket: TicketLine }
  | { kind: 'scaleKeypad' }
  | { kind: 'weighed'; product: TillProduct; code?: string }
  | { kind: 'phone' }
  | { kind: 'journal'; sale?: Sale | null }
  | { kind: 'documents' };
