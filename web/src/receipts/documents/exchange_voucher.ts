// Exchange vouchers ("BON D'ÉCHANGE").
import type { CustomerExchange } from '../../data/sales_types';
import { escapeHtml } from '../../data/html';
import type { DocumentContext } from './document_types';
import { wrapDocument } from './wrapper';

export function exchangeVoucherHtml(exchange: CustomerExchange, ctx: DocumentContext): string {
  return wrapDocument({ kind: 'customerReturn', title: `BON D'ÉCHANGE ${exchange.number}`, body: `<h1>${escapeHtml(exchange.number)}</h1>` }, ctx);
}
