// The shop's legal identity as receipts and documents print it. The shell
// keeps the store profile's identity in local storage ("kr-legal-identity");
// every field is a text here, "" when unknown.
import { readKey } from '../data/storage';

export interface ShopIdentity {
  legalName: string;
  tradeName: string;
  address: string;
  postalCode: string;
  city: string;
  wilaya: string;
  phone: string;
  fax: string;
  email: string;
  rc: string;
  nif: string;
  nis: string;
  ai: string;
  legalForm: string;
  activity: string;
  shareCapital: string;
  bankName: string;
  rib: string;
  logoUrl: string;
  taxRegime: string;
  exemptionReason: string;
  currency: string;
}

export const EMPTY_IDENTITY: Readonly<ShopIdentity> = Object.freeze({
  legalName: '',
  tradeName: '',
  address: '',
  postalCode: '',
  city: '',
  wilaya: '',
  phone: '',
  fax: '',
  email: '',
  rc: '',
  nif: '',
  nis: '',
  ai: '',
  legalForm: '',
  activity: '',
  shareCapital: '',
  bankName: '',
  rib: '',
  logoUrl: '',
  taxRegime: '',
  exemptionReason: '',
  currency: '',
});

/** The shop's name as its customers read it: the trade name, else the legal name, else `fallback`. */
export function shopDisplayName(identity: { tradeName?: string; legalName?: string }, fallback = 'KAVRELO'): string {
  const trade = (identity.tradeName ?? '').trim();
  const legal = (identity.legalName ?? '').trim();
  return trade !== '' ? trade : legal !== '' ? legal : fallback;
}

/** Any identity object (numbers such as the share capital become texts, the rest ""). */
export function normalizeShopIdentity(raw: unknown): ShopIdentity {
  const r = raw && typeof raw === 'object' && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
  const out = { ...EMPTY_IDENTITY };
  for (const key of Object.keys(out) as (keyof ShopIdentity)[]) {
    const v = r[key];
    if (typeof v === 'string') out[key] = v.trim();
    else if (typeof v === 'number' && Number.isFinite(v)) out[key] = String(v);
  }
  return out;
}

/** The identity the shell last stored for this window, or an empty one. */
export function readShopIdentity(): ShopIdentity {
  const text = readKey('kr-legal-identity');
  if (!text) return { ...EMPTY_IDENTITY };
  try {
    return normalizeShopIdentity(JSON.parse(text));
  } catch {
    return { ...EMPTY_IDENTITY };
  }
}
