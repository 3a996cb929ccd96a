// The store profile as the front end uses it, and the built-in one.

/** The name the shop's documents are headed with: its trade name, else its legal name, else the program's. */
export function shopNameOf(identity: { tradeName?: string; legalName?: string }): string {
  return identity.tradeName?.trim() || identity.legalName?.trim() || 'Kavrelo';
}

export interface LegalIdentity {
  legalName: string;
  tradeName: string;
  address: string;
  city: string;
  phone: string;
  email: string;
  rc: string;
  nif: string;
  nis: string;
  ai: string;
  activity: string;
  logoUrl: string;
  taxRegime: string;
  exemptionReason: string;
  legalForm: string;
  shareCapital: string;
  wilaya: string;
  postalCode: string;
  fax: string;
  bankName: string;
  rib: string;
  openingHours: string;
}

export interface StoreProfile {
  defaults: { currency: string; language: string; productUnit: string };
  branding: { appName: string; shortName: string; primaryColor: string };
  legalIdentity: LegalIdentity;
  catalog: { categories: unknown[] };
  modules: Record<string, Record<string, unknown>>;
  source: 'backend' | 'fallback';
  [extra: string]: unknown;
}

const EMPTY_IDENTITY: LegalIdentity = {
  legalName: '',
  tradeName: '',
  address: '',
  city: '',
  phone: '',
  email: '',
  rc: '',
  nif: '',
  nis: '',
  ai: '',
  activity: '',
  logoUrl: '',
  taxRegime: 'vat',
  exemptionReason: '',
  legalForm: '',
  shareCapital: '',
  wilaya: '',
  postalCode: '',
  fax: '',
  bankName: '',
  rib: '',
  openingHours: '',
};

export const BUILT_IN_PROFILE: StoreProfile = {
  defaults: { currency: 'DA', language: 'fr', productUnit: 'pcs' },
  branding: { appName: 'Kavrelo Store', shortName: 'KR', primaryColor: '#16a34a' },
  legalIdentity: EMPTY_IDENTITY,
  catalog: { categories: [] },
  modules: { 'weighted-goods': { enabled: true, scaleBarcodePrefix: '20' } },
  source: 'fallback',
};

const obj = (v: unknown): Record<string, unknown> =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
const text = (v: unknown, d: string) => (typeof v === 'string' && v !== '' ? v : d);

/** A profile document from the core or the LAN server, with its defaults filled in. */
export function normalizeProfile(raw: unknown, source: 'backend' | 'fallback'): StoreProfile {
  const r = obj(raw);
  const defaults = obj(r.defaults);
  const branding = obj(r.branding);
  const legal = obj(r.legalIdentity);
  const identity = { ...EMPTY_IDENTITY };
  for (const k of Object.keys(identity) as (keyof LegalIdentity)[]) {
    if (typeof legal[k] === 'string') identity[k] = legal[k] as string;
  }
  if (identity.taxRegime === '') identity.taxRegime = 'vat';
  const modules = obj(r.modules);
  const weighed = { enabled: true, scaleBarcodePrefix: '20', ...obj(modules['weighted-goods']) };
  return {
    ...r,
    defaults: {
      currency: text(defaults.currency, 'DA'),
      language: text(defaults.language, 'fr'),
      productUnit: text(defaults.productUnit, 'pcs'),
    },
    branding: {
      appName: text(branding.appName, 'Kavrelo Store'),
      shortName: text(branding.shortName, 'KR'),
      primaryColor: text(branding.primaryColor, '#16a34a'),
    },
    legalIdentity: identity,
    catalog: { categories: Array.isArray(obj(r.catalog).categories) ? (obj(r.catalog).categories as unknown[]) : [] },
    modules: { ...(modules as Record<string, Record<string, unknown>>), 'weighted-goods': weighed },
    source,
  };
}
