// Reads and writes of the offers tab: the rule set, the customer price lists
// and the customers they can be given to.
import { callCore } from '../data/commands';
import { logEntry } from '../data/log';
import { callCoreOnce } from '../data/write_once';
import { announceCatalogueChange } from '../products/catalogue_cache';
import type { Sale } from '../data/sales_types';
import { readPriceLists, readSalesRules, type PriceList, type SalesRules } from '../till/pricing';
import { applyRuleChange, type RuleChange, type RuleKind } from './rule_editors';

export interface Customer {
  id: string;
  name: string;
  phone?: string | null;
  type?: string;
}

const RULES_KEY = 'sales-rules-v1';

export const loadRules = async (): Promise<SalesRules> => readSalesRules(await callCore('settings_get', { key: RULES_KEY }));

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
  // A new list sent again after a lost reply keeps its request id: it is
  // the list made, not a second one.
  const saved = list.id === '' ? await callCoreOnce<PriceList>('save_price_list', { priceList: list }) : await callCore<PriceList>('save_price_list', { priceList: list });
  announceCatalogueChange();
  return saved;
}

export async function archivePriceList(id: string): Promise<void> {
  await callCore('archive_price_list', { id });
  announceCatalogueChange();
}

/**
 * Applies one change to the freshly read rule set and saves it, so that
 * another till's edits made meanwhile are kept; every screen of the window
 * then hears of the new set.
 */
export async function changeRules(kind: RuleKind, change: RuleChange): Promise<SalesRules> {
  const doc = applyRuleChange(await callCore<unknown>('settings_get', { key: RULES_KEY }), kind, change);
  await callCore('settings_save', { key: RULES_KEY, value: doc });
  const rules = readSalesRules(doc);
  window.dispatchEvent(new CustomEvent('kr-sales-rules-updated', { detail: rules }));
  return rules;
}

/** Switches one campaign on or off. */
export const setCampaignActive = (id: string, active: boolean) => changeRules('campaigns', { patch: { id, active } });

/** An archived campaign is switched off too: its offers stop with it. */
export const archiveCampaign = (id: string) => changeRules('campaigns', { patch: { id, active: false, archived: true } });

/** The sales the campaigns' results are read from. */
export async function loadCampaignSales(range: { from: string; to: string }): Promise<Sale[]> {
  const got = await callCore<Sale[]>('sales_between', range).catch(() => [] as Sale[]);
  return Array.isArray(got) ? got : [];
}
