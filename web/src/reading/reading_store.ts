// The articles a supplier's document lines were matched to, kept for the
// whole shop so that the supplier's next document is recognised by itself.
import { callCore } from '../data/commands';

export const CHOICES_KEY = 'purchase-reading-choices-v1';
const MAX_PER_SUPPLIER = 2000;

type Choices = Record<string, Record<string, string>>;

function clean(raw: unknown): Choices {
  const out: Choices = {};
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return out;
  for (const [supplier, entries] of Object.entries(raw as Record<string, unknown>)) {
    if (!entries || typeof entries !== 'object' || Array.isArray(entries)) continue;
    const kept: Record<string, string> = {};
    for (const [k, v] of Object.entries(entries as Record<string, unknown>)) if (typeof v === 'string') kept[k] = v;
    out[supplier] = kept;
  }
  return out;
}

export const supplierKey = (supplier: { id?: string | null; name?: string | null }) => (supplier.id ? `id:${supplier.id}` : `name:${(supplier.name ?? '').trim().toLowerCase()}`);

export async function rememberedChoices(supplier: { id?: string | null; name?: string | null }): Promise<Record<string, string>> {
  try {
    return clean(await callCore('settings_get', { key: CHOICES_KEY }))[supplierKey(supplier)] ?? {};
  } catch {
    return {};
  }
}

/** Adds the choices of one document (the newest kept when a supplier has too many). */
export async function rememberChoices(supplier: { id?: string | null; name?: string | null }, choices: Record<string, string>): Promise<void> {
  const all = clean(await callCore('settings_get', { key: CHOICES_KEY }).catch(() => ({})));
  const key = supplierKey(supplier);
  const merged = { ...(all[key] ?? {}), ...choices };
  const entries = Object.entries(merged);
  all[key] = Object.fromEntries(entries.slice(Math.max(0, entries.length - MAX_PER_SUPPLIER)));
  await callCore('settings_save', { key: CHOICES_KEY, value: all });
}
