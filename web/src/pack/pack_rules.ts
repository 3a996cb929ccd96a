// The management pack as the panel reads it: the core's answer normalised
// (older bucket names accepted, every amount that is no finite number read
// as 0, only the fields the panel knows), and its workbook.
import { num, shortReference } from '../books/amounts';
import type { Workbook, WorkbookColumn } from '../data/xlsx';
import { docDate } from '../receipts/documents/format';

export interface Buckets {
  current: number;
  days1To30: number;
  days31To60: number;
  days61To90: number;
  over90: number;
  total: number;
}
export const BUCKET_KEYS = ['current', 'days1To30', 'days31To60', 'days61To90', 'over90'] as const;

export interface AgingDocument {
  id: string;
  reference: string;
  documentDate: string;
  dueDate: string | null;
  ageDays: number;
  bucket: string;
  originalAmount: number;
  outstanding: number;
}

export interface AgingParty {
  id: string;
  name: string;
  buckets: Buckets;
  documents: AgingDocument[];
}

export interface Reconciled {
  operational: number;
  ledgerBalance: number;
  difference: number;
  reconciled: boolean;
  accountCode: string;
}

export interface Aging extends Reconciled {
  buckets: Buckets;
  parties: AgingParty[];
}

export interface Commitment {
  id: string;
  label: string;
  category: string;
  supplierName: string;
  dueDate: string;
  status: string;
  overdue: boolean;
  amountDue: number;
  amountPaid: number;
  outstanding: number;
}

export interface StockLine {
  productId: string;
  productName: string;
  sourceIds: string[];
  onHand: number;
  batchQuantity: number;
  averageUnitCost: number;
  value: number;
}

export interface Pack {
  asOfDate: string;
  horizonDate: string;
  customerAging: Aging;
  supplierAging: Aging;
  commitments: { total: number; overdueTotal: number; due30Total: number; laterTotal: number; lines: Commitment[] };
  stockValuation: Reconciled & { lines: StockLine[] };
}

type Obj = Record<string, unknown>;
const own = (o: unknown, key: string): unknown => (o && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, key) ? (o as Obj)[key] : undefined);
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const amount = (o: unknown, key: string) => num(own(o, key));

function buckets(raw: unknown): Buckets {
  const pick = (name: string, old: string) => {
    const v = own(raw, name);
    return num(v === undefined ? own(raw, old) : v);
  };
  return {
    current: amount(raw, 'current'),
    days1To30: pick('days1To30', 'days130'),
    days31To60: pick('days31To60', 'days3160'),
    days61To90: pick('days61To90', 'days6190'),
    over90: amount(raw, 'over90'),
    total: amount(raw, 'total'),
  };
}

function reconciled(raw: unknown, operationalKey: string, fallbackAccount: string): Reconciled {
  return {
    operational: amount(raw, operationalKey),
    ledgerBalance: amount(raw, 'ledgerBalance'),
    difference: amount(raw, 'difference'),
    reconciled: own(raw, 'reconciled') === true,
    accountCode: text(own(raw, 'accountCode')) || fallbackAccount,
  };
}

function aging(raw: unknown, fallbackAccount: string): Aging {
  return {
    ...reconciled(raw, 'operationalTotal', fallbackAccount),
    buckets: buckets(own(raw, 'buckets')),
    parties: list(own(raw, 'parties')).map((p) => ({
      id: text(own(p, 'id')),
      name: text(own(p, 'name')),
      buckets: buckets(own(p, 'buckets')),
      documents: list(own(p, 'documents')).map((d) => {
        const due = own(d, 'dueDate');
        return {
          id: text(own(d, 'id')),
          reference: text(own(d, 'reference')),
          documentDate: text(own(d, 'documentDate')),
          dueDate: typeof due === 'string' && due !== '' ? due : null,
          ageDays: amount(d, 'ageDays'),
          bucket: text(own(d, 'bucket')),
          originalAmount: amount(d, 'originalAmount'),
          outstanding: amount(d, 'outstanding'),
        };
      }),
    })),
  };
}

/** The pack of an answer, whatever it holds. */
export function normalizePack(raw: unknown): Pack {
  const c = own(raw, 'commitments');
  const s = own(raw, 'stockValuation');
  return {
    asOfDate: text(own(raw, 'asOfDate')),
    horizonDate: text(own(raw, 'horizonDate')),
    customerAging: aging(own(raw, 'customerAging'), '120000'),
    supplierAging: aging(own(raw, 'supplierAging'), '401000'),
    commitments: {
      total: amount(c, 'total'),
      overdueTotal: amount(c, 'overdueTotal'),
      due30Total: amount(c, 'due30Total'),
      laterTotal: amount(c, 'laterTotal'),
      lines: list(own(c, 'lines')).map((l) => ({
        id: text(own(l, 'id')),
        label: text(own(l, 'label')),
        category: text(own(l, 'category')),
        supplierName: text(own(l, 'supplierName')),
        dueDate: text(own(l, 'dueDate')),
        status: text(own(l, 'status')),
        overdue: own(l, 'overdue') === true,
        amountDue: amount(l, 'amountDue'),
        amountPaid: amount(l, 'amountPaid'),
        outstanding: amount(l, 'outstanding'),
      })),
    },
    stockValuation: {
      ...reconciled(s, 'operationalValue', '300000'),
      accountCode: '300000',
      lines: list(own(s, 'lines')).map((l) => ({
        productId: text(own(l, 'productId')),
        productName: text(own(l, 'productName')),
        sourceIds: list(own(l, 'sourceIds')).map(text).filter((x) => x !== ''),
        onHand: amount(l, 'onHand'),
        batchQuantity: amount(l, 'batchQuantity'),
        averageUnitCost: amount(l, 'averageUnitCost'),
        value: amount(l, 'value'),
      })),
    },
  };
}

/** A document imported as an opening balance, without a document of its own. */
export const isOpeningBalance = (d: Pick<AgingDocument, 'id'>) => d.id.startsWith('opening:');

/** A document's short reference: its reference, or "#" and the end of its id. */
export const documentReference = (d: Pick<AgingDocument, 'id' | 'reference'>) => (d.reference.trim() !== '' ? d.reference : `#${d.id.slice(-6)}`);

/**
 * A stock line's sources in words ("Lot 12 · Achat #a1b2c3"), joined;
 * nothing when it has none. The core names them "batch:<n>" and
 * "purchase:<id>"; an id of another form is shortened as every reference.
 */
export function sourcesText(l: Pick<StockLine, 'sourceIds'>, t: (key: string, values?: Record<string, unknown>) => string): string {
  return l.sourceIds
    .map((id) => {
      const [kind, rest] = [id.slice(0, id.indexOf(':')), id.slice(id.indexOf(':') + 1)];
      if (kind === 'batch' && rest !== '') return t('pack.source.batch', { n: rest });
      if (kind === 'purchase' && rest !== '') return t('pack.source.purchase', { ref: shortReference('', rest) });
      return shortReference('', id);
    })
    .join(' · ');
}

// ---- Workbook ---------------------------------------------------------------------

export interface PackWords {
  t: (key: string, values?: Record<string, unknown>) => string;
  /** The status of a due date as the recurring charges word it ("En retard" when overdue). */
  status: (c: Pick<Commitment, 'status' | 'overdue'>) => string;
}

const cur = (key: string, header: string, sum = true): WorkbookColumn => ({ key, header, kind: 'currency', width: 18, total: sum ? 'sum' : undefined });

export function packWorkbook(p: Pack, w: PackWords): Workbook {
  const state = (r: Reconciled) => w.t(r.reconciled ? 'pack.xlsx.reconciled' : 'pack.toReview');
  const agingSheet = (name: string, a: Aging) => ({
    name,
    title: name,
    subtitle: `${p.asOfDate} · ${w.t('pack.account', { account: a.accountCode })} · ${state(a)}`,
    columns: [
      { key: 'party', header: w.t('pack.party'), width: 30 },
      { key: 'reference', header: w.t('pack.xlsx.reference'), width: 20 },
      { key: 'documentDate', header: w.t('pack.xlsx.documentDate'), kind: 'date', width: 15 },
      { key: 'dueDate', header: w.t('pack.xlsx.dueDate'), kind: 'date', width: 15 },
      { key: 'age', header: w.t('pack.xlsx.age'), kind: 'integer', width: 12 },
      { key: 'bucket', header: w.t('pack.xlsx.bucket'), width: 14 },
      cur('original', w.t('pack.xlsx.original')),
      cur('outstanding', w.t('pack.xlsx.outstanding')),
    ] as WorkbookColumn[],
    rows: a.parties.flatMap((party) =>
      party.documents.map((d) => ({
        party: party.name,
        reference: isOpeningBalance(d) ? w.t('pack.xlsx.opening') : documentReference(d),
        documentDate: d.documentDate,
        dueDate: d.dueDate ?? '',
        age: d.ageDays,
        bucket: d.bucket,
        original: d.originalAmount,
        outstanding: d.outstanding,
      })),
    ),
  });
  const s = p.stockValuation;
  return {
    title: w.t('pack.title'),
    sheets: [
      agingSheet(w.t('pack.tab.customers'), p.customerAging),
      agingSheet(w.t('pack.tab.suppliers'), p.supplierAging),
      {
        name: w.t('pack.tab.commitments'),
        title: w.t('pack.xlsx.commitmentsTitle'),
        subtitle: w.t('books.fromTo', { from: docDate(p.asOfDate), to: docDate(p.horizonDate) }),
        columns: [
          { key: 'label', header: w.t('pack.xlsx.label'), width: 34 },
          { key: 'category', header: w.t('pack.xlsx.category'), width: 22 },
          { key: 'supplier', header: w.t('pack.xlsx.supplier'), width: 28 },
          { key: 'dueDate', header: w.t('pack.xlsx.dueDate'), kind: 'date', width: 15 },
          { key: 'state', header: w.t('pack.xlsx.state'), width: 16 },
          cur('due', w.t('pack.xlsx.amountDue')),
          cur('paid', w.t('pack.xlsx.paid')),
          cur('left', w.t('pack.xlsx.left')),
        ],
        rows: p.commitments.lines.map((l) => ({
          label: l.label,
          category: l.category,
          supplier: l.supplierName,
          dueDate: l.dueDate,
          state: w.status(l),
          due: l.amountDue,
          paid: l.amountPaid,
          left: l.outstanding,
        })),
      },
      {
        name: w.t('pack.xlsx.stockSheet'),
        title: w.t('pack.xlsx.stockTitle'),
        subtitle: `${p.asOfDate} · ${w.t('pack.account', { account: '300000' })} · ${state(s)}`,
        columns: [
          { key: 'name', header: w.t('pack.article'), width: 36 },
          { key: 'sources', header: w.t('pack.xlsx.sources'), width: 36 },
          { key: 'onHand', header: w.t('pack.stock'), kind: 'number', width: 14 },
          { key: 'batches', header: w.t('pack.xlsx.batchQuantity'), kind: 'number', width: 16 },
          cur('cost', w.t('pack.averageCost'), false),
          cur('value', w.t('pack.value')),
        ],
        rows: s.lines.map((l) => ({
          name: l.productName,
          sources: l.sourceIds.length > 0 ? sourcesText(l, w.t) : w.t('pack.xlsx.opening'),
          onHand: l.onHand,
          batches: l.batchQuantity,
          cost: l.averageUnitCost,
          value: l.value,
        })),
      },
    ],
  };
}
