// The product form's supplier: one of the shop's supplier contacts, compared
// without case, or the stored name of one that is not a contact.
import { collapseSpaces } from './product_rules';

const key = (name: string) => collapseSpaces(name).toLowerCase();

/**
 * The picker's entries: the contacts' names (sorted, one per name whatever
 * its case) and,
 * when the article's stored supplier matches none of them, that name as it
 * is, so that opening an article never changes its supplier. A stored name
 * that matches a contact in another case shows as the contact's spelling.
 */
export function supplierChoices(contactNames: readonly string[], stored: string): { names: string[]; legacy: string | null; selected: string } {
  const seen = new Map<string, string>();
  for (const n of contactNames) {
    const k = key(n);
    if (k !== '' && !seen.has(k)) seen.set(k, n);
  }
  const names = [...seen.values()].sort((a, b) => a.localeCompare(b, 'fr', { sensitivity: 'base' }));
  const match = stored.trim() === '' ? undefined : seen.get(key(stored));
  return { names, legacy: stored.trim() !== '' && !match ? stored : null, selected: match ?? stored };
}

/** What "Créer et sélectionner" does with a typed name: nothing, select a supplier of that name, or create it. */
export function sameSupplier(contactNames: readonly string[], typed: string): { kind: 'empty' } | { kind: 'existing'; name: string } | { kind: 'new'; name: string } {
  const name = collapseSpaces(typed);
  if (name === '') return { kind: 'empty' };
  const existing = contactNames.find((n) => key(n) === key(name));
  return existing ? { kind: 'existing', name: existing } : { kind: 'new', name };
}
