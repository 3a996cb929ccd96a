// The one wrapper of every A4 document: the template's style rules, the
// seller's legal identity block, the optional document QR, and printing
// through the system print dialog.
import { escapeHtml, printHtml } from '../../data/html';
import { documentAttributes } from '../../i18n/translate';
import { formatTypedAmount } from '../../i18n/formats';
import type { Language } from '../../i18n/texts';
import { qrSvg } from '../codes';
import type { ShopIdentity } from '../identity';
import type { DocumentKind, DocumentTemplate, PrintSettings } from '../receipt_settings';
import type { DocumentContext } from './document_types';

export function documentContext(
  settings: PrintSettings,
  kind: DocumentKind,
  identity: ShopIdentity,
  language: Language,
  currency?: string,
): DocumentContext {
  return {
    identity,
    template: settings.documentTemplates[kind],
    documentQr: settings.documentQr,
    language,
    currency: currency && currency.trim() !== '' ? currency.trim() : identity.currency !== '' ? identity.currency : 'DA',
  };
}

const BASE_RULES =
  '*{box-sizing:border-box}body{font-family:Arial,Helvetica,sans-serif;color:#111;margin:14mm;font-size:12px}' +
  'h1{margin:0 0 6px}table{width:100%;border-collapse:collapse;margin:8px 0}th,td{padding:4px 6px;border-bottom:1px solid #ccc;text-align:left}' +
  'td.num,th.num{text-align:right}.kr-doc-head{display:flex;justify-content:space-between;align-items:flex-start;gap:16px}' +
  '.kr-doc-logo{max-height:70px;max-width:180px}.kr-doc-boxes{display:flex;gap:12px}.kr-doc-box{flex:1;border:1px solid #bbb;padding:8px}' +
  '.kr-doc-banner{font-weight:bold;letter-spacing:1px;margin:6px 0}.kr-doc-void{color:#b91c1c}.kr-doc-totals{margin-left:auto;width:45%}' +
  '.kr-doc-settle{border:2px solid #111;padding:8px;font-weight:bold;text-align:center;margin:10px 0}' +
  '.kr-doc-identity{margin-top:16px;border-top:1px solid #999;padding-top:6px;font-size:11px}' +
  '.kr-doc-signatures{display:flex;justify-content:space-between;margin-top:28px}.kr-doc-signatures div{width:45%;border-top:1px solid #111;padding-top:4px;text-align:center}' +
  '.kr-doc-qr{margin-top:12px;text-align:center;font-size:10px}.kr-doc-cols{display:flex;gap:12px}.kr-doc-cols>div{flex:1}';

const TEMPLATE_RULES: Record<DocumentTemplate, string> = {
  classic: 'h1{color:#000;border-bottom:4px double #000;padding-bottom:4px}th{background:#e5e7eb;color:#000}',
  compact: 'body{margin:9mm;font-size:10px}th,td{padding:2px 4px}h1{font-size:18px;margin-bottom:2px}.kr-doc-box{padding:4px}',
  modern:
    'h1{color:#155e75;border-bottom:5px solid #155e75;padding-bottom:4px}th{background:#155e75;color:#fff}' +
    'tbody tr:nth-child(even) td{background:#ecfeff}.kr-doc-box{border-color:#155e75}',
};

const join = (parts: string[], sep: string) => parts.filter((p) => p.trim() !== '').join(sep);

/** The seller's legal identity block (French labels). */
export function identityBlock(identity: ShopIdentity, kind: DocumentKind): string {
  const receiptLike = kind === 'receipt' || kind === 'paymentReceipt';
  const lines: string[] = [];
  lines.push(
    join(
      [identity.tradeName ? `<strong>${escapeHtml(identity.tradeName)}</strong>` : '', escapeHtml(identity.legalName)],
      ' — ',
    ),
  );
  if (!receiptLike) {
    lines.push(
      join(
        [
          escapeHtml(join([identity.legalForm, identity.activity], ' · ')),
          identity.shareCapital ? `Capital social : ${escapeHtml(formatTypedAmount(identity.shareCapital, 'fr'))}` : '',
        ],
        ' · ',
      ),
    );
  }
  lines.push(escapeHtml(join([identity.address, identity.postalCode, identity.city, identity.wilaya], ', ')));
  lines.push(
    escapeHtml(
      join([identity.phone ? `Tél. ${identity.phone}` : '', identity.fax ? `Fax ${identity.fax}` : '', identity.email], ' · '),
    ),
  );
  const id = (label: string, v: string) => `${label} ${v.trim() !== '' ? v.trim() : '—'}`;
  lines.push(escapeHtml([id('RC', identity.rc), id('NIF', identity.nif), id('NIS', identity.nis), id('AI', identity.ai)].join(' · ')));
  if (kind !== 'receipt') lines.push(escapeHtml(join([identity.bankName, identity.rib ? `RIB ${identity.rib}` : ''], ' · ')));
  let html = `<div class="kr-doc-identity">${lines.filter((l) => l !== '').map((l) => `<div>${l}</div>`).join('')}</div>`;
  if (kind !== 'receipt') {
    html += '<div class="kr-doc-signatures"><div>Signature et cachet du vendeur</div><div>Bon pour accord / réception</div></div>';
  }
  return html;
}

export interface WrapOptions {
  kind: DocumentKind;
  /** The page title (also what the document QR says). */
  title: string;
  /** The document's own markup, values already escaped. */
  body: string;
  /** True when the body already carries the seller's legal identity. */
  hasOwnIdentity?: boolean;
}

/** A whole HTML page for the document. */
export function wrapDocument(options: WrapOptions, ctx: DocumentContext): string {
  // The documents' texts are French, so the page reads left to right in
  // every till language.
  const attrs = documentAttributes('fr');
  const template = ctx.template;
  let body = options.body;
  if (!options.hasOwnIdentity && ctx.identity.legalName.trim() !== '') body += identityBlock(ctx.identity, options.kind);
  if (ctx.documentQr.enabled && options.title.trim() !== '') {
    const prefix = ctx.documentQr.prefix.trim() !== '' ? ctx.documentQr.prefix.trim() : 'KR';
    const svg = qrSvg(`${prefix}:${options.title}`, 96);
    if (svg !== '') body += `<div class="kr-doc-qr">${svg}<div>${escapeHtml(options.title)}</div></div>`;
  }
  return (
    `<!doctype html><html lang="${attrs.lang}"${attrs.dir ? ` dir="${attrs.dir}"` : ''}><head><meta charset="utf-8">` +
    `<title>${escapeHtml(options.title)}</title>` +
    `<style data-kr-document-template="${escapeHtml(template)}">${BASE_RULES}${TEMPLATE_RULES[template]}</style></head>` +
    `<body data-document-kind="${escapeHtml(options.kind)}" data-document-template="${escapeHtml(template)}">` +
    body +
    '</body></html>'
  );
}

/** Prints a page through the system print dialog (a hidden frame removed 60 s later). */
export function printDocument(html: string, print: (html: string) => void = printHtml): void {
  print(html);
}
