// The rules of the "Caisse" section: renaming the register, the tills of
// this PC, and the shop's sale options.

export const REGISTER_NAME_MAX = 40;

/** A rename needs a name that is not blank and differs from the current one. */
export function canRename(current: string | undefined, typed: string): boolean {
  const name = typed.trim();
  return name !== '' && name !== (current ?? '').trim();
}

export interface TillOnPc {
  number: number;
  name: string;
  open: boolean;
  here: boolean;
}

export function readTills(raw: unknown): { tills: TillOnPc[]; most: number } {
  const r = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const tills: TillOnPc[] = [];
  for (const t of Array.isArray(r.tills) ? r.tills : []) {
    if (!t || typeof t !== 'object') continue;
    const o = t as Record<string, unknown>;
    if (typeof o.number !== 'number') continue;
    tills.push({ number: o.number, name: typeof o.name === 'string' ? o.name : String(o.number), open: o.open === true, here: o.here === true });
  }
  return { tills, most: typeof r.most === 'number' ? r.most : tills.length };
}

/** The main till (number 1) and this window's till cannot be removed. */
export const canRemoveTill = (t: TillOnPc) => t.number !== 1 && !t.here;
export const canAddTill = (tills: readonly TillOnPc[], most: number) => tills.length < most;

/** "Caisse principale du PC", "Cette fenêtre" or "Fermée" (else open). */
export function tillState(t: TillOnPc): 'main' | 'here' | 'closed' | 'open' {
  if (t.here) return 'here';
  if (t.number === 1) return 'main';
  return t.open ? 'open' : 'closed';
}

export interface PosOptions {
  skipQuickSaleConfirm: boolean;
  financialOnlyMode: boolean;
  allowNegativeStock: boolean;
  confirmSalesWithoutStock: boolean;
  weightedAveragePricing: boolean;
  enableStampDuty: boolean;
}

export const POS_OPTION_KEYS = [
  'skipQuickSaleConfirm',
  'financialOnlyMode',
  'allowNegativeStock',
  'confirmSalesWithoutStock',
  'weightedAveragePricing',
  'enableStampDuty',
] as const;

export const DEFAULT_POS_OPTIONS: PosOptions = {
  skipQuickSaleConfirm: false,
  financialOnlyMode: false,
  allowNegativeStock: true,
  confirmSalesWithoutStock: false,
  weightedAveragePricing: false,
  enableStampDuty: false,
};

export function readPosOptions(raw: unknown): PosOptions {
  const r = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const out = { ...DEFAULT_POS_OPTIONS };
  for (const k of POS_OPTION_KEYS) if (typeof r[k] === 'boolean') out[k] = r[k] as boolean;
  return out;
}

/**
 * Changes one option over the options read again just before saving, so
 * another PC's change to the others since this screen opened is kept.
 */
export async function savePosOption(
  invoke: <T>(name: string, args?: Record<string, unknown>) => Promise<T>,
  key: keyof PosOptions,
  value: boolean,
): Promise<PosOptions> {
  const fresh = readPosOptions(await invoke('pos_options_get'));
  const saved = await invoke('pos_options_save', { options: { ...fresh, [key]: value } });
  return readPosOptions(saved ?? { ...fresh, [key]: value });
}
