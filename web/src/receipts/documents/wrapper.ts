// The one wrapper of every A4 document: template styles, the seller's legal
// identity block, the optional document QR, and printing.
import { escapeHtml, printHtml } from '../../data/html';
import type { Language } from '../../i18n/texts';
import type { ShopIdentity } from '../identity';
import type { DocumentKind, PrintSettings } from '../receipt_settings';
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
    currency: currency && currency.trim() !== '' ? currency : identity.currency !== '' ? identity.currency : 'DA',
  };
}

export interface WrapOptions {
  kind: DocumentKind;
  /** The page title (also the QR's text). */
  title: string;
  /** The document's own markup, values already escaped. */
  body: string;
  /** True when the body already carries the seller's legal identity. */
  hasOwnIdentity?: boolean;
}

/** A whole HTML page for the document. */
export function wrapDocument(options: WrapOptions, ctx: DocumentContext): string {
  return (
    `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(options.title)}</title></head>` +
    `<body data-document-kind="${escapeHtml(options.kind)}" data-document-template="${escapeHtml(ctx.template)}">` +
    options.body +
    '</body></html>'
  );
}

/** Prints a page through the system print dialog. */
export function printDocument(html: string, print: (html: string) => void = printHtml): void {
  print(html);
}
