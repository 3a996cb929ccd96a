// Choosing how a sale's receipt is printed and building its exact bytes.
import type { Language } from '../i18n/texts';
import { loadLanguage } from '../i18n/translate';
import { canvasRasteriser } from './canvas_rasteriser';
import { charLayout } from './char_layout';
import { classicLayout, classicRasterImage, classicReceiptBytes } from './classic_receipt';
import { canSendAsText, charTextBytes, drawCharLayout, rasterStream } from './designed_receipt';
import { finishStream } from './escpos';
import { receiptCurrency } from './money_text';
import { loadPictures, sharedPictures } from './pictures';
import type { ReceiptDeps, ReceiptJob } from './receipt_job';
import { buildReceiptModel } from './receipt_model';
import { effectiveBlocks } from './receipt_settings';
import type { RgbaImage } from './raster_image';
import type { Rasteriser } from './scene';
import { drawStyledReceipt } from './styled_receipt';

/** The language a receipt prints in: its own, or the till's for "till". */
export function receiptLanguage(job: ReceiptJob): Language {
  const l = job.settings.receipt.language;
  return l === 'till' ? job.tillLanguage : l;
}

function classicFor(job: ReceiptJob, language: Language, rasteriser: Rasteriser | null): Uint8Array {
  // The till hands the classic receipt only the credit figures: no paper
  // size, no extra feed, one copy.
  return classicReceiptBytes(
    job.sale,
    job.identity,
    job.settings.documentTemplates.receipt,
    language,
    receiptCurrency(job.currency, language),
    {
      ...(job.creditUsed ? { creditUsed: job.creditUsed } : {}),
      ...(job.paidNow ? { paidNow: job.paidNow } : {}),
      codeTable: job.settings.printer.codeTable,
      cash: job.cash ?? null,
    },
    rasteriser,
  );
}

interface Designed {
  model: ReturnType<typeof buildReceiptModel>;
  blocks: ReturnType<typeof effectiveBlocks>;
  urls: string[];
  load: (url: string) => Promise<RgbaImage>;
}

function designedParts(job: ReceiptJob, language: Language, deps: ReceiptDeps): Designed {
  const settings = job.settings.receipt;
  const blocks = effectiveBlocks(settings);
  const lines = blocks.find((b) => b.kind === 'lines');
  const model = buildReceiptModel({
    sale: job.sale,
    identity: job.identity,
    // The bilingual design prints French and Arabic side by side, with French amounts.
    language: settings.design === 'bilingual' ? 'fr' : language,
    currency: job.currency,
    settings,
    showPromotions: lines?.options.promotions !== false,
    customerName: job.customerName,
    cash: job.cash,
    paidNow: job.paidNow,
    creditUsed: job.creditUsed,
    units: job.units,
  });
  const urls = [settings.logo, ...blocks.filter((b) => b.on && b.kind === 'image').map((b) => b.image ?? '')];
  const load = deps.loadPicture ?? ((url: string) => sharedPictures.load(url));
  return { model, blocks, urls, load };
}

async function designedBody(job: ReceiptJob, language: Language, rasteriser: Rasteriser | null, deps: ReceiptDeps): Promise<Uint8Array> {
  const settings = job.settings.receipt;
  const { model, blocks, urls, load } = designedParts(job, language, deps);
  if (settings.design === 'elegant' || settings.design === 'bilingual') {
    if (!rasteriser) throw new Error('no drawing surface');
    const pictures = await loadPictures(urls, load);
    return rasterStream(drawStyledReceipt(model, blocks, settings, rasteriser, pictures));
  }
  const layout = charLayout(model, blocks, settings);
  if (settings.design === 'complete' && canSendAsText(layout)) return charTextBytes(layout);
  if (!rasteriser) throw new Error('no drawing surface');
  const pictures = await loadPictures(urls, load);
  return rasterStream(drawCharLayout(layout, rasteriser, { paper: settings.paper, pictures }));
}

/**
 * The exact bytes for the receipt printer. The design "classic" prints the
 * classic receipt; the other designs go through the block engine, then get
 * `feed` LFs and the cut, repeated `copies` times. A design that cannot be
 * drawn falls back to the classic receipt.
 */
export async function buildReceiptBytes(job: ReceiptJob, deps: ReceiptDeps = {}): Promise<Uint8Array> {
  const language = receiptLanguage(job);
  // A receipt may print in a language the window does not show (its own
  // setting, or Arabic beside French): its texts must be here first. A failed
  // load prints in French rather than not at all.
  await Promise.all([loadLanguage(language), job.settings.receipt.design === 'bilingual' ? loadLanguage('ar') : undefined]).catch(() => undefined);
  const rasteriser = deps.rasteriser === undefined ? canvasRasteriser() : deps.rasteriser;
  if (job.settings.receipt.design === 'classic') return classicFor(job, language, rasteriser);
  let body: Uint8Array;
  try {
    body = await designedBody(job, language, rasteriser, deps);
  } catch {
    return classicFor(job, language, rasteriser);
  }
  return finishStream(body, job.settings.receipt.feed, job.settings.receipt.copies);
}

/**
 * The receipt as the settings screen previews it: the picture the printer
 * would get (text receipts drawn as they would be if rasterised), or null
 * without a drawing surface.
 */
export async function receiptPreview(job: ReceiptJob, deps: ReceiptDeps = {}): Promise<RgbaImage | null> {
  const language = receiptLanguage(job);
  // A receipt may print in a language the window does not show (its own
  // setting, or Arabic beside French): its texts must be here first. A failed
  // load prints in French rather than not at all.
  await Promise.all([loadLanguage(language), job.settings.receipt.design === 'bilingual' ? loadLanguage('ar') : undefined]).catch(() => undefined);
  const rasteriser = deps.rasteriser === undefined ? canvasRasteriser() : deps.rasteriser;
  if (!rasteriser) return null;
  const settings = job.settings.receipt;
  if (settings.design === 'classic') {
    const layout = classicLayout(job.sale, job.identity, job.settings.documentTemplates.receipt, language, receiptCurrency(job.currency, language), {});
    return classicRasterImage(layout, rasteriser);
  }
  const { model, blocks, urls, load } = designedParts(job, language, deps);
  const pictures = await loadPictures(urls, load);
  if (settings.design === 'elegant' || settings.design === 'bilingual') return drawStyledReceipt(model, blocks, settings, rasteriser, pictures);
  return drawCharLayout(charLayout(model, blocks, settings), rasteriser, { paper: settings.paper, pictures });
}
