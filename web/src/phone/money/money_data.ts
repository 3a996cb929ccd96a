// What the phone's money screens read from the phone's core: the sales of a
// period (its days only, never the whole history), the customers, expenses,
// and the preferences that hide amounts.
import { useState } from 'react';
import type { Contact } from '../../contacts/contact_rules';
import { callCore } from '../../data/commands';
import type { Sale } from '../../data/sales_types';
import type { Expense } from '../../expenses/expense_rules';
import { PREFS_EVENT, changePrefs, readPrefs } from '../kit/prefs';
import type { DayRange } from '../kit/periods';
import { useWindowEvents } from '../kit/ui';

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export const loadSalesBetween = async (range: DayRange) => list<Sale>(await callCore('sales_between', { from: range.from, to: range.to }));
export const loadContacts = async () => list<Contact>(await callCore('get_contacts'));
export const loadExpenses = async () => list<Expense>(await callCore('expenses_list'));

/** The customers' names by id, for sales that carry only the id. */
export function namesOf(contacts: readonly Contact[] | undefined): Map<string, string> {
  return new Map((contacts ?? []).map((c) => [c.id, c.name]));
}

/** Whether amounts are hidden ("••••"), and the switch, shared by every phone screen. */
export function useHiddenAmounts(): [boolean, (hide: boolean) => void] {
  const [hide, setHide] = useState(() => readPrefs().hideAmounts);
  useWindowEvents([PREFS_EVENT, 'storage'], () => setHide(readPrefs().hideAmounts));
  return [hide, (h: boolean) => setHide(changePrefs({ hideAmounts: h }).hideAmounts)];
}
