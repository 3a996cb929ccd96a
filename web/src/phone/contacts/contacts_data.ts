// The contacts as the phone's screens read them, and saving one: written by
// the phone's core and, on a phone linked to a PC, queued for the PC.
import type { Contact } from '../../contacts/contact_rules';
import { callCore } from '../../data/commands';
import { queueForPc } from '../sync';

export const loadContacts = async (): Promise<Contact[]> => (await callCore<Contact[]>('get_contacts')) ?? [];

export async function saveContact(contact: Contact, created: boolean, linked: boolean): Promise<void> {
  await callCore('upsert_contact', { contact });
  if (linked) queueForPc({ kind: 'contact', contact: { ...contact }, created });
}
