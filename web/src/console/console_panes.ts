// The widths of the console's resizable panes, kept per PC, and the list
// selection moved by the arrow keys.
export interface Pane {
  key: string;
  min: number;
  max: number;
  fallback: number;
}

export const PANES = {
  register: { key: 'console_register_pane_width', min: 280, max: 500, fallback: 330 },
  products: { key: 'console_inspector_width', min: 300, max: 620, fallback: 360 },
  contacts: { key: 'console_contacts_inspector_width', min: 300, max: 560, fallback: 340 },
} satisfies Record<string, Pane>;

/** A stored width clamped to the pane's range; anything that is not a number counts as the default. */
export function paneWidth(raw: unknown, pane: Pane): number {
  const n = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : NaN;
  if (!Number.isFinite(n)) return pane.fallback;
  return Math.min(pane.max, Math.max(pane.min, Math.round(n)));
}

/** The next selected row: arrows wrap around the list; nothing selected goes to the first or last. */
export function moveSelection(current: number, step: 1 | -1, length: number): number {
  if (length <= 0) return -1;
  if (current < 0 || current >= length) return step > 0 ? 0 : length - 1;
  return (current + step + length) % length;
}
