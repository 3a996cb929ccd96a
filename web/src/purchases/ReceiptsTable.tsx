// The list of drafts and received purchases, in the columns the person
// chose: drafts first, then purchases, and a footer with the sums.
import type { ReactNode } from 'react';
import { formatBusinessDate, instantDay } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import type { SortState } from '../products/list_columns';
import { SortHeader } from '../products/SortHeader';
import { draftNet } from './PurchaseEditor';
import { NUMERIC_COLUMNS, SORTABLE, purchaseDay } from './purchase_columns';
import { methodLabelOf } from './purchase_prints';
import { dueState, owedOf, type Purchase, type PurchaseDraft } from './purchase_rules';

export interface ReceiptSums {
  lines: number;
  total: number;
  paid: number;
  rest: number;
}

export function ReceiptsTable({
  columns,
  purchases,
  drafts,
  unsaved,
  sums,
  filtered,
  sort,
  today,
  onSort,
  onOpenDraft,
  onOpenPurchase,
}: {
  /** The visible columns, in order. */
  columns: readonly string[];
  purchases: readonly Purchase[];
  drafts: readonly PurchaseDraft[];
  unsaved: ReadonlySet<string>;
  sums: ReceiptSums;
  filtered: boolean;
  sort: SortState | null;
  today: string;
  onSort: (next: SortState | null) => void;
  onOpenDraft: (d: PurchaseDraft) => void;
  onOpenPurchase: (p: Purchase) => void;
}) {
  const { t, formats, language } = useT();
  // Dates in the shop's form ("21/12/2026"); sorting works on the stored ones.
  const day = (d: string | null | undefined) => formatBusinessDate(instantDay(d ?? ''), language);
  const shows = (id: string) => columns.includes(id);
  const noteHidden = !shows('note');
  const discountHidden = !shows('discount');
  const method = methodLabelOf(t);
  const cls = (id: string) => (NUMERIC_COLUMNS.has(id) ? 'right' : undefined);

  const purchaseCell = (p: Purchase, id: string): ReactNode => {
    switch (id) {
      case 'ref':
        return p.terms?.invoice_number || p.id.slice(-6);
      case 'date':
        return day(purchaseDay(p));
      case 'supplier':
        return (
          <>
            {p.supplier_name ?? '—'}
            {noteHidden && p.note ? <span className="muted small"> · {p.note}</span> : null}
          </>
        );
      case 'lines':
        return p.items.length;
      case 'total':
        return (
          <>
            {formats.amount(p.total)}
            {discountHidden && p.discount > 0 ? <span className="muted small"> −{formats.amount(p.discount)}</span> : null}
          </>
        );
      case 'paid':
        return formats.amount(p.amount_paid + (p.allocated_paid ?? 0));
      case 'rest': {
        const rest = owedOf(p);
        return rest > 0.005 ? formats.amount(rest) : '—';
      }
      case 'status': {
        const due = dueState(p, today);
        return (
          <>
            {t(p.status === 'partial' ? 'pu.status.partial' : 'pu.status.received')}
            {due !== 'paid' && <span className={`muted small due-${due}`}> · {t(`pu.due.${due}`)}</span>}
          </>
        );
      }
      case 'due':
        return day(p.terms?.due_date);
      case 'payment':
        return p.terms?.payment_method ? method(p.terms.payment_method) : '';
      case 'discount':
        return formats.amount(p.discount);
      case 'vat':
        return `${p.terms?.tax_rate ?? 0} %`;
      case 'returned':
        return formats.amount(p.returned_total ?? 0);
      case 'user':
        return p.user_name;
      case 'note':
        return p.note ?? '';
      case 'products':
        return p.items.map((i) => i.name).join(', ');
      default:
        return '';
    }
  };

  const draftCell = (d: PurchaseDraft, id: string): ReactNode => {
    switch (id) {
      case 'ref':
        return `#${d.id.slice(-6)}`;
      case 'date':
        return day(d.documentDate);
      case 'supplier':
        return d.supplierName ?? '—';
      case 'lines':
        return d.items.lines.length;
      case 'total':
        return formats.amount(draftNet(d));
      case 'paid':
        return formats.amount(d.amountPaid);
      case 'rest':
        return '—';
      case 'status':
        return (
          <>
            {t('pu.status.draft')}
            {unsaved.has(d.id) && <span className="muted small"> · {t('pu.save.pending')}</span>}
          </>
        );
      case 'note':
        return d.note ?? '';
      case 'products':
        return d.items.lines.map((l) => l.name).join(', ');
      default:
        return '';
    }
  };

  const footerCell = (id: string): ReactNode => {
    switch (id) {
      case 'ref':
        return (
          <>
            {t('pu.footer.count', { count: purchases.length })}
            {filtered ? ` · ${t('pu.footer.filtered')}` : ''}
          </>
        );
      case 'lines':
        return sums.lines;
      case 'total':
        return formats.amount(sums.total);
      case 'paid':
        return formats.amount(sums.paid);
      case 'rest':
        return formats.amount(sums.rest);
      default:
        return null;
    }
  };

  return (
    <table className="purchases-table" data-testid="purchases-table">
      <thead>
        <tr>
          {columns.map((id) =>
            SORTABLE.has(id) ? (
              <SortHeader key={id} column={id} sort={sort} onSort={onSort} className={cls(id)} start={id === 'date' ? 'desc' : 'asc'}>
                {t(`pu.col.${id}`)}
              </SortHeader>
            ) : (
              <th key={id} className={cls(id)}>
                {t(`pu.col.${id}`)}
              </th>
            ),
          )}
        </tr>
      </thead>
      <tbody>
        {drafts.length > 0 && (
          <tr className="group-row">
            <td colSpan={columns.length}>
              {t('pu.drafts')} ({drafts.length})
            </td>
          </tr>
        )}
        {drafts.map((d) => (
          <tr key={d.id} data-draft-id={d.id} className="clickable" onClick={() => onOpenDraft(d)}>
            {columns.map((id) => (
              <td key={id} className={cls(id)} data-col={id}>
                {draftCell(d, id)}
              </td>
            ))}
          </tr>
        ))}
        {purchases.map((p) => (
          <tr key={p.id} data-purchase-id={p.id} className="clickable" onClick={() => onOpenPurchase(p)}>
            {columns.map((id) => (
              <td key={id} className={cls(id)} data-col={id}>
                {purchaseCell(p, id)}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
      <tfoot>
        <tr>
          {columns.map((id) => (
            <td key={id} className={cls(id)}>
              {footerCell(id)}
            </td>
          ))}
        </tr>
      </tfoot>
    </table>
  );
}
