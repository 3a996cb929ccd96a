// The label printer and price ticket settings, read from the PC's settings
// document; a change goes through the document's store (the local copy every
// window shares, then the database) and writes only its own part, so another
// window's edits are kept.
import { settingsStore } from '../data/runtime';
import type { Finish, LabelPrinter, TicketContent } from './price_tickets';
import { readLabelLayout, type LabelLayout } from './label_layout';

export interface TicketSettings {
  printer: LabelPrinter;
  content: TicketContent;
  emptyCart: boolean;
  size: { width: number; height: number } | null;
  gapMm: number;
  layout: { width?: number; height?: number };
}

const rec = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const num = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);

export function readTicketSettings(doc: unknown): TicketSettings {
  const d = rec(doc);
  const hw = rec(d.hardware);
  const lp = rec(hw.labelPrinter);
  const receiptPort = typeof rec(hw.printer).port === 'string' ? String(rec(hw.printer).port).trim() : '';
  const port = typeof lp.port === 'string' && lp.port.trim() !== '' ? lp.port.trim() : receiptPort;
  const pt = rec(d.priceTickets);
  const size = rec(pt.size);
  const layout = rec(d.labelLayout);
  return {
    printer: {
      port,
      language: lp.language === 'escpos' ? 'escpos' : 'tspl',
      finish: (['cut', 'strip', 'tear', 'labels'] as Finish[]).includes(lp.finish as Finish) ? (lp.finish as Finish) : 'cut',
      cutterMm: Math.min(60, Math.max(0, num(lp.cutterMm, 0))),
    },
    content: pt.content === 'barcode' || pt.content === 'barcode-price' ? pt.content : 'price',
    emptyCart: pt.emptyCart === true,
    size: typeof size.width === 'number' && typeof size.height === 'number' ? { width: size.width, height: size.height } : null,
    gapMm: num(layout.gap, 2),
    layout: { width: typeof layout.width === 'number' ? layout.width : undefined, height: typeof layout.height === 'number' ? layout.height : undefined },
  };
}

/** Reads the database copy first: the dialog opens on what the PC holds now. */
export async function loadTicketSettings(): Promise<TicketSettings> {
  await settingsStore.reload();
  return readTicketSettings(settingsStore.raw());
}

/** Applies one change to the current document and writes it back. */
export function changeSettings(change: (doc: Record<string, unknown>) => void): Promise<void> {
  return settingsStore.update((raw) => {
    const doc = { ...raw };
    change(doc);
    return doc;
  });
}

export const setTicketOption = (key: 'content' | 'size' | 'emptyCart', value: unknown) =>
  changeSettings((doc) => {
    doc.priceTickets = { ...rec(doc.priceTickets), [key]: value };
  });

export const setPrinterOption = (key: 'finish' | 'cutterMm', value: unknown) =>
  changeSettings((doc) => {
    const hw = rec(doc.hardware);
    doc.hardware = { ...hw, labelPrinter: { ...rec(hw.labelPrinter), [key]: value } };
  });

/** "Enregistrer comme modèle": the whole layout, in place of the stored one. */
export const saveLabelLayout = (layout: LabelLayout) =>
  changeSettings((doc) => {
    doc.labelLayout = { ...layout };
  });

/** Switching between Simple and Avancé keeps the choice. */
export const setLabelEditorMode = (mode: LabelLayout['editorMode']) =>
  changeSettings((doc) => {
    doc.labelLayout = { ...rec(doc.labelLayout), editorMode: mode };
  });

export async function loadLabelLayout(): Promise<{ layout: LabelLayout; printer: LabelPrinter }> {
  await settingsStore.reload();
  const doc = settingsStore.raw();
  return { layout: readLabelLayout(rec(doc).labelLayout), printer: readTicketSettings(doc).printer };
}
