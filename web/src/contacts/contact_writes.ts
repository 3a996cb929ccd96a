// The contact writes both contacts screens make: saving a contact (a known
// one merged over its stored state) and settling a customer's debt in cash
// at this till.
import { callCore } from '../data/commands';
import { callCoreOnce } from '../data/write_once';
import { businessDayOf } from '../purchases/purchase_data';
import { localDay, newContactId } from '../purchases/purchase_rules';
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

/** Books a customer's payment into this till's drawer, dated on the register's open day. */
export async function settleDebt(args: {
  contactId: string;
  amount: number;
  user: { id?: string; name?: string } | null | undefined;
  registerId: string | undefined;
}): Promise<void> {
  const businessDate = (await businessDayOf(args.registerId)) ?? localDay();
  await callCoreOnce('contacts_settle_credit', {
    contactId: args.contactId,
    amount: args.amount,
    userId: args.user?.id ?? 'cashier-1',
    userName: args.user?.name ?? '',
    registerId: args.registerId ?? '',
    businessDate,
  });
}

/** Pays a customer's credit back in cash out of this till's drawer. */
export async function payOutCredit(contactId: string, amount: number, registerId: string | undefined): Promise<void> {
  const businessDate = (await businessDayOf(registerId)) ?? localDay();
  await callCoreOnce('contacts_pay_out_credit', { contactId, amount, businessDate });
}
