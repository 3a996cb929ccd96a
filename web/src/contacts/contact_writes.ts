// The contact writes: saving a contact (a known one merged over its stored
// state); the cash a customer pays in or is paid back at this till, and a
// payment to a supplier, each one write per opening of its dialog.
import { callCore } from '../data/commands';
import { newId } from '../data/new_id';
import { oneWritePerOpening } from '../data/write_once';
import { businessDayOf } from '../purchases/purchase_data';
import { localDay, newContactId } from '../purchases/purchase_rules';
import type { SupplierPayment } from '../purchases/supplier_account';
import { mergeEdit, type Contact } from './contact_rules';

/**
 * Saves a contact: a new one under a fresh id; a known one read again, so
 * that another till's change to the fields not edited here survives.
 */
export async function storeContact(edited: Contact, original?: Contact): Promise<void> {
  const named = { ...edited, name: edited.name.trim() };
  let contact: Contact;
  if (!original) contact = { ...named, id: named.id || newContactId() };
  else {
    const stored = (await callCore<Contact[]>('get_contacts')).find((c) => c.id === original.id);
    contact = mergeEdit(stored, original, named);
  }
  await callCore('upsert_contact', { contact });
}

/**
 * Saves the suppliers tab's form: a new supplier with what the shop already
 * owes it; a known one as `storeContact` does, so that a field another till
 * changed since the form opened (its note, which the form does not show,
 * included) is not put back as the form's copy had it.
 */
export async function storeSupplier(edited: Contact, original: Contact | undefined, opening: number): Promise<void> {
  if (!original) await storeContact({ ...edited, balance: -Math.abs(opening) });
  else await storeContact(edited, original);
}

/** What the core answers for a payment or payout: the contact as it left it and the drawer's movement. */
export interface CreditOutcome {
  contact: Contact;
  movement: { id: string; amount: number };
  /** The same payment had been booked already: nothing was written this time. */
  already?: boolean;
}

export interface CreditPayment {
  contactId: string;
  amount: number;
  userId: string;
  userName: string;
  registerId: string;
  businessDate: string;
}

/**
 * The one customer payment of a dialog's opening: cash comes into the
 * drawer, so sent again after a lost reply, its amount edited or not, it is
 * booked once, and answered with the movement the core stored.
 */
export function creditPaymentOfOpening(): (payment: CreditPayment) => Promise<CreditOutcome> {
  const send = oneWritePerOpening<CreditOutcome>('contacts_settle_credit', newId('credit'));
  return (payment) => send({ ...payment });
}

/** A customer's payment into this till's drawer, dated on the register's open day; one per opening. */
export function debtSettlementOfOpening(): (args: {
  contactId: string;
  amount: number;
  user: { id?: string; name?: string } | null | undefined;
  registerId: string | undefined;
}) => Promise<CreditOutcome> {
  const send = creditPaymentOfOpening();
  return async (args) => {
    const businessDate = (await businessDayOf(args.registerId)) ?? localDay();
    return send({
      contactId: args.contactId,
      amount: args.amount,
      userId: args.user?.id ?? 'cashier-1',
      userName: args.user?.name ?? '',
      registerId: args.registerId ?? '',
      businessDate,
    });
  };
}

/** A customer's credit paid back in cash out of this till's drawer; one per opening, as a payment. */
export function creditPayoutOfOpening(): (contactId: string, amount: number, registerId: string | undefined) => Promise<CreditOutcome> {
  const send = oneWritePerOpening<CreditOutcome>('contacts_pay_out_credit', newId('payout'));
  return async (contactId, amount, registerId) => {
    const businessDate = (await businessDayOf(registerId)) ?? localDay();
    return send({ contactId, amount, businessDate });
  };
}

export interface SupplierPaymentDraft {
  /** The one invoice paid, else the supplier's oldest first. */
  purchaseId: string | null;
  supplierId: string;
  amount: number;
  method: string;
  note: string | null;
  userId: string;
  userName: string;
  registerId: string | null;
  businessDate: string;
}

/** The core's answer to a supplier payment: the supplier as the payment left it, and the payment. */
export interface SupplierPaymentReply {
  contact: Contact;
  payment: SupplierPayment;
}

/**
 * The one supplier payment of a dialog's opening: money leaves the drawer or
 * the bank, so sent again after a lost reply, its amount or method edited or
 * not, it is paid once, and answered with the payment the core stored.
 */
export function supplierPaymentOfOpening(): (draft: SupplierPaymentDraft) => Promise<SupplierPaymentReply> {
  const send = oneWritePerOpening<SupplierPaymentReply>('supplier_payment_create', newId('supplier-payment'));
  return (draft) => send({ ...draft });
}
