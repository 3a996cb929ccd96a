// The store information form's rules: digit-only identifiers, what blocks
// a save, and when the legal identity is ready for documents.

export const DIGIT_FIELDS = { nif: 15, nis: 15, ai: 11, rib: 20 } as const;
const CAPITAL_FORMS = ['EURL', 'SARL', 'SPA', 'SNC', 'SCS'];
export const LEGAL_FORMS = ['Personne physique', 'EURL', 'SARL', 'SPA', 'SNC', 'SCS', 'Entreprise individuelle', 'Auto-entrepreneur', 'Association', 'Autre'] as const;

/** Whether the legal form needs a share capital (compared in capitals). */
export const capitalRequired = (legalForm: string | undefined): boolean => CAPITAL_FORMS.includes((legalForm ?? '').trim().toUpperCase());

/** A digit-only field as typed: its digits, cut to the field's length. */
export const digitsOnly = (text: string, length: number): string => text.replace(/\D/g, '').slice(0, length);

export type Identity = Record<string, string>;
const filled = (i: Identity, k: string) => (i[k] ?? '').trim() !== '';
const digitCount = (v: string) => v.replace(/\D/g, '').length;

/** Filled identifiers of the wrong length, as {field, count} for "{field} : {count} chiffres". */
export function wrongIdentifiers(i: Identity): { field: 'nif' | 'nis' | 'ai' | 'postalCode' | 'rib'; count: number }[] {
  const rules: ['nif' | 'nis' | 'ai' | 'postalCode' | 'rib', number][] = [
    ['nif', 15],
    ['nis', 15],
    ['ai', 11],
    ['postalCode', 5],
    ['rib', 20],
  ];
  return rules.filter(([k, n]) => filled(i, k) && digitCount(i[k]) !== n).map(([field, count]) => ({ field, count }));
}

export function sections(i: Identity) {
  return {
    company: filled(i, 'legalName') && filled(i, 'activity') && filled(i, 'legalForm') && (!capitalRequired(i.legalForm) || filled(i, 'shareCapital')),
    address: filled(i, 'address') && filled(i, 'city') && filled(i, 'wilaya'),
    contact: filled(i, 'phone') || filled(i, 'email'),
    tax:
      filled(i, 'rc') &&
      digitCount(i.nif ?? '') === 15 &&
      digitCount(i.nis ?? '') === 15 &&
      digitCount(i.ai ?? '') === 11 &&
      (i.taxRegime !== 'exempt' || filled(i, 'exemptionReason')),
    documents: true,
  };
}

export function readyForDocuments(i: Identity): boolean {
  const s = sections(i);
  return s.company && s.address && s.tax;
}

/** What is saved: every field trimmed, the exemption reason only for an exempt shop. */
export function savedIdentity(i: Identity): Identity {
  const out: Identity = {};
  for (const [k, v] of Object.entries(i)) out[k] = typeof v === 'string' ? v.trim() : v;
  if (out.taxRegime !== 'exempt') out.exemptionReason = '';
  return out;
}

export type SectionKey = keyof ReturnType<typeof sections>;

/**
 * The profile to save: the one read just before, with only the currency (a
 * blank one is "DA") and the legal identity replaced, so another PC's change
 * to the rest of it is kept. With `edited`, only the fields typed here (and
 * "currency") are laid over it: a field this window shows as it read it
 * earlier keeps what another PC saved meanwhile.
 */
export function savedProfile(current: Record<string, unknown>, form: Identity, currency: string, edited?: ReadonlySet<string>): Record<string, unknown> {
  const stored = (current.defaults as Record<string, unknown>) ?? {};
  const keepCurrency = edited !== undefined && !edited.has('currency') && typeof stored.currency === 'string';
  const defaults = { ...stored, currency: keepCurrency ? stored.currency : currency.trim() || 'DA' };
  const read = (current.legalIdentity as Record<string, unknown>) ?? {};
  if (edited === undefined) return { ...current, defaults, legalIdentity: { ...read, ...savedIdentity(form) } };
  const typed = Object.fromEntries(Object.entries(form).filter(([k]) => edited.has(k)));
  const legalIdentity = savedIdentity({ ...read, ...typed } as Identity);
  return { ...current, defaults, legalIdentity };
}
