// The contacts as the phone's screens read them, and saving one: written by
// the phone's core and, on a phone linked to a PC, queued for the PC.
import type { Contact } from '../../contacts/contact_rules';
import { callCore } from '../../data/commands';
import { changedFields } from '../outbox';
import { queueForPc } from '../sync';

export const loadContacts = async (): Promise<Contact[]> => (await callCore<Contact[]>('get_contacts')) ?? [];

/** `opened`: the contact as its form opened on it; an edit then sends the PC what changed from it. */
export async function saveContact(contact: Contact, created: boolean, linked: boolean, opened?: Contact): Promise<void> {
  await callCore('upsert_contact', { contact });
  if (!linked) return;
  const changed = !created && opened ? changedFields(opened as unknown as Record<string, unknown>, contact as unknown as Record<string, unknown>) : undefined;
  queueForPc({ kind: 'contact', contact: { ...contact }, created, ...(changed ? { changed } : {}) });
}
