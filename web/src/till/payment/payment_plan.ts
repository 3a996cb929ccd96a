// What the payment dialog offers for what is typed: the green button (cash,
// a deposit on account, or paid by the customer's credit), the card button
// and the account button, each with why it is disabled.
import type { CartCustomer } from '../cart/cart_types';
import {
  amountDue,
  classifyReceived,
  creditLimitView,
  creditSplit,
  MAX_AMOUNT,
  readAmount,
  type CreditLimitView,
  type CreditSplit,
  type PaymentMethod,
  type Received,
} from './payment_math';

export type GreenAction =
  | { kind: 'cash'; received: number; change: number }
  | { kind: 'deposit'; deposit: number; split: CreditSplit }
  | { kind: 'choose-customer' }
  | { kind: 'blocked'; reason: 'invalid' | 'short-of-stamp' | 'limit' };

export interface PaymentPlan {
  stamp: number;
  due: number;
  received: Received;
  /** With the customer's credit in use: the split of the typed cash. */
  creditSplit?: CreditSplit;
  /** What the field shows when empty. */
  placeholder: number;
  green: GreenAction;
  cardEnabled: boolean;
  account: { enabled: boolean; override: boolean; needsCustomer: boolean };
  limit: CreditLimitView;
}

export interface PaymentInput {
  total: number;
  text: string;
  stampEnabled: boolean;
  customer?: CartCustomer;
  useCredit: boolean;
  canOverrideLimit: boolean;
}

export function paymentPlan(input: PaymentInput): PaymentPlan {
  const { total, text, stampEnabled, customer, useCredit, canOverrideLimit } = input;
  const { stamp, due } = amountDue(total, 'cash', stampEnabled);
  const balance = customer?.balance ?? 0;
  const limit = customer ? creditLimitView(balance, customer.creditLimit ?? 0, total) : creditLimitView(0, 0, total);
  const limitBlocks = limit.exceeded && !canOverrideLimit;
  const account = {
    enabled: !limitBlocks,
    override: limit.exceeded && canOverrideLimit,
    needsCustomer: !customer,
  };

  if (customer && useCredit) {
    const rest = creditSplit(balance, total, 0).rest;
    const typed = readAmount(text);
    // Bounded as in cash: a code scanned into the field, with its Enter, would post the sale.
    if (typed !== undefined && (!Number.isFinite(typed) || typed < 0 || typed > MAX_AMOUNT)) {
      return { stamp: 0, due: total, received: { kind: 'invalid' }, placeholder: rest, green: { kind: 'blocked', reason: 'invalid' }, cardEnabled: false, account, limit };
    }
    const split = creditSplit(balance, total, typed ?? rest);
    const green: GreenAction =
      split.remainder > 0.005 && limitBlocks ? { kind: 'blocked', reason: 'limit' } : { kind: 'deposit', deposit: split.deposit, split };
    return {
      stamp: 0,
      due: total,
      received: { kind: 'exact', received: typed ?? rest, change: 0 },
      creditSplit: split,
      placeholder: rest,
      green,
      cardEnabled: false,
      account,
      limit,
    };
  }

  const received = classifyReceived(text, total, due);
  let green: GreenAction;
  switch (received.kind) {
    case 'exact':
    case 'change':
      green = { kind: 'cash', received: received.received, change: received.change };
      break;
    case 'part':
      if (!customer) green = { kind: 'choose-customer' };
      else if (limitBlocks) green = { kind: 'blocked', reason: 'limit' };
      else {
        const split = creditSplit(balance, total, received.received);
        green = { kind: 'deposit', deposit: split.deposit, split };
      }
      break;
    case 'short-of-stamp':
      green = { kind: 'blocked', reason: 'short-of-stamp' };
      break;
    default:
      green = { kind: 'blocked', reason: 'invalid' };
  }
  const cardEnabled = received.kind === 'exact' || received.kind === 'change';
  return { stamp, due, received, placeholder: due, green, cardEnabled, account, limit };
}

/** The method the green action records. */
export const greenMethod = (g: GreenAction): PaymentMethod | undefined =>
  g.kind === 'cash' ? 'cash' : g.kind === 'deposit' ? 'credit' : undefined;
