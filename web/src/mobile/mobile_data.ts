// The data of the phone pages: read from the PC's LAN server, or, inside the
// desktop runtime, through the core's own commands where both exist
// (articles, contacts, purchases). Each kind is one shared value, made stale
// by the PC's line (mobile_rules.refreshedBy).
import type { Contact } from '../contacts/contact_rules';
import type { Product } from '../data/catalog_types';
import { callCore, hasDesktopRuntime } from '../data/commands';
import { lanClient } from '../data/runtime';
import { cachedValue, refreshCached } from '../data/use_cached';
import type { MobileKind, SaleRow } from './mobile_rules';

const key = (kind: MobileKind) => `m:${kind}`;

export const mobileProducts = cachedValue<Product[]>(
  [key('products')],
  async () => (hasDesktopRuntime() ? callCore<Product[]>('get_products') : lanClient.get<Product[]>('/products')),
  [],
);

export const mobileSales = cachedValue<SaleRow[]>([key('sales')], () => lanClient.get<SaleRow[]>('/sales'), []);

export const mobileContacts = cachedValue<Contact[]>(
  [key('contacts')],
  async () => (hasDesktopRuntime() ? callCore<Contact[]>('get_contacts') : lanClient.get<Contact[]>('/contacts')),
  [],
);

export interface StoreCard {
  name?: string;
  address?: string;
  phone?: string;
  email?: string;
  tax_id?: string;
  currency?: string;
  [k: string]: unknown;
}

export const mobileStore = cachedValue<StoreCard | null>([key('store')], () => lanClient.get<StoreCard>('/store'), null);

/** Makes the kinds stale: the values a page shows load again. */
export function refreshKinds(kinds: readonly MobileKind[]): void {
  for (const kind of new Set(kinds)) refreshCached(key(kind));
}
