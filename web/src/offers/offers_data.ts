// Reads and writes of the offers tab: the rule set, the customer price lists
// and the customers they can be given to.
import { callCore } from '../data/commands';
import { logEntry } from '../data/log';
import { announceCatalogueChange } from '../products/catalogue_cache';
import { readPriceLists, readSalesRules, type PriceList, type SalesRules } from '../till/pricing';

export interface Customer {
  id: string;
  name: string;
  phone?: string | null;
  type?: string;
}

export const loadRules = async (): Promise<SalesRules> => readSalesRules(await callCore('settings_get', { key: 'sales-rules-v1' }));

export async function loadPriceLists(): Promise<PriceList[]> {
  try {
    return readPriceLists(await callCore('get_price_lists'));
  } catch (e) {
    logEntry('error', 'Failed to load price lists', { error: String(e) });
    return [];
  }
}

export async function loadCustomers(): Promise<Customer[]> {
  const all = await callCore<Customer[]>('get_contacts').catch(() => [] as Customer[]);
  return (Array.isArray(all) ? all : []).filter((c) => c.type === 'client' || c.type === 'reseller');
}

/** A new list goes with an empty id; the core gives it one and answers the saved list. */
export async function savePriceList(list: PriceList): Promise<PriceList> {
  const saved = await callCore<PriceList>('save_price_list', { priceList: list });
  announceCatalogueChange();
  return saved;
}

export async function archivePriceList(id: string): Promise<void> {
  await callCore('archive_price_list', { id });
  announceCatalogueChange();
}

/** Switches one campaign on or off in the freshly read rule set, keeping every other till's edits. */
export async function setCampaignActive(id: string, active: boolean): Promise<SalesRules> {
  const raw = await callCore<unknown>('settings_get', { key: 'sales-rules-v1' });
  const doc = raw && typeof raw === 'object' && !Array.isArray(raw) ? { ...(raw as Record<string, unknown>) } : {};
  const campaigns = Array.isArray(doc.campaigns) ? doc.campaigns : [];
  doc.campaigns = campaigns.map((c) => (c && typeof c === 'object' && (c as { id?: unknown }).id === id ? { ...(c as object), active } : c));
  await callCore('settings_save', { key: 'sales-rules-v1', value: doc });
  const rules = readSalesRules(doc);
  window.dispatchEvent(new CustomEvent('kr-sales-rules-updated', { detail: rules }));
  return rules;
}
