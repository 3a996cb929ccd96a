// The rules of "Documents & étiquettes": the receipt's blocks as the editor
// changes them, the sample sale of the preview and the document QR example.
import type { Sale } from '../../data/sales_types';
import { effectiveBlocks, type FreeBlockKind, type ReceiptBlock, type ReceiptSettings } from '../../receipts/receipt_settings';

export const QR_PREFIX_MAX = 20;

/** The example payload of the document QR code: the prefix (or "KR" when blank), a colon, the kind and a number. */
export function qrExample(prefix: string, kind: string): string {
  const p = prefix.trim() === '' ? 'KR' : prefix.trim();
  return `${p}:${kind}:000123`;
}

/** Moves a block one place up (−1) or down (1). */
export function moveBlock(blocks: readonly ReceiptBlock[], id: string, step: -1 | 1): ReceiptBlock[] {
  const out = [...blocks];
  const at = out.findIndex((b) => b.id === id);
  const to = at + step;
  if (at < 0 || to < 0 || to >= out.length) return out;
  [out[at], out[to]] = [out[to], out[at]];
  return out;
}

/** Lines and totals are always printed. */
export const canSwitchOff = (b: ReceiptBlock) => b.kind !== 'lines' && b.kind !== 'totals';

export function changeBlock(blocks: readonly ReceiptBlock[], id: string, patch: Partial<ReceiptBlock>): ReceiptBlock[] {
  return blocks.map((b) => (b.id === id ? { ...b, ...patch, options: { ...b.options, ...(patch.options ?? {}) } } : b));
}

/** A free block added after the selected one (or at the end). */
export function addFreeBlock(blocks: readonly ReceiptBlock[], kind: FreeBlockKind, id: string, after?: string): ReceiptBlock[] {
  const block: ReceiptBlock = {
    id,
    kind,
    on: true,
    options: kind === 'text' ? { bold: false, boxed: false, large: false } : kind === 'rule' ? { style: 'dash' } : { size: 'm' },
    ...(kind === 'text' ? { text: '' } : {}),
    ...(kind === 'image' ? { image: '' } : {}),
  };
  const at = after ? blocks.findIndex((b) => b.id === after) : -1;
  const out = [...blocks];
  out.splice(at < 0 ? out.length : at + 1, 0, block);
  return out;
}

/** Only free blocks can be removed; fixed ones are switched off. */
export function removeBlock(blocks: readonly ReceiptBlock[], id: string): ReceiptBlock[] {
  return blocks.filter((b) => b.id !== id || ['logo', 'header', 'ticket', 'people', 'lines', 'totals', 'payment', 'savings', 'closing', 'qr', 'legal', 'barcode'].includes(b.kind));
}

/** The blocks the editor starts from: the stored ones, else the design's default. */
export const editorBlocks = (receipt: ReceiptSettings) => effectiveBlocks(receipt).map((b) => ({ ...b, options: { ...b.options } }));

/** Text sizes offered by a design ("small" is not for "complete"). */
export function textSizes(design: string): string[] {
  return design === 'complete' ? ['normal', 'large'] : ['small', 'normal', 'large'];
}

/** The preview's width in pixels. */
export const previewWidth = (paper: number) => (paper === 58 ? 220 : 300);

/** The sale the preview and the test print show. */
export function sampleSale(nowIso: string): Sale {
  return {
    id: 'TEST-000',
    timestamp: nowIso,
    items: [
      { id: 'S1', name: 'Café moulu 250 g', quantity: 2, price: 350, cost: 0, vatRate: 19 },
      { id: 'S2', name: 'Eau minérale 1,5 L', quantity: 6, price: 45, cost: 0, vatRate: 9 },
    ],
    subtotal: 970,
    discount: 0,
    discountType: 'fixed',
    total: 970,
    paymentMethod: 'cash',
    clientNumber: 1,
    cashierName: 'Caisse',
    cashierId: '',
  } as Sale;
}
