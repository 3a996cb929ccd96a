// The activity of one received purchase: what is still owed, paying it,
// placing the supplier's credit on it, returning goods from it, its source
// files and its printed forms.
import { useEffect, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { callCore } from '../data/commands';
import { newId } from '../data/new_id';
import { callCoreOnce, oneWritePerOpening } from '../data/write_once';
import { supplierPaymentOfOpening } from '../contacts/contact_writes';
import { saveFile } from '../data/file_save';
import { printHtml } from '../data/html';
import { useT } from '../i18n/LanguageProvider';
import { formatBusinessDate, instantDay, type NumberFormats } from '../i18n/formats';
import { logEntry } from '../data/log';
import { useToast } from '../shell/Toasts';
import { businessDayOf } from './purchase_data';
import { methodLabelOf, paymentPrintOf, printLabelsOf, purchaseDocumentHtml, purchasePrintOf } from './purchase_prints';
import { amountWithin, cents, owedOf, readAmount, type Purchase } from './purchase_rules';
import { allocationFits, unallocatedPayments, type SupplierPayment, type SupplierReturnRecord } from './supplier_account';

export const MAX_ATTACHMENT_BYTES = 8 * 1024 * 1024;
const ACCEPTED = '.pdf,.jpg,.jpeg,.png,.webp,.heic,.tif,.tiff,application/pdf,image/jpeg,image/png,image/webp,image/heic,image/tiff';

interface Attachment {
  id: string;
  fileName: string;
  mimeType: string;
  byteSize: number;
  uploadedByName: string;
}

type Person = { id: string; name: string } | undefined;

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Kilobytes below 1 MiB, else megabytes with one decimal, in the language's form ("8,5 Mo"). */
export function fileSizeText(bytes: number, t: (key: string, values: Record<string, string | number>) => string, formats: NumberFormats): string {
  return bytes < 1024 * 1024
    ? t('pu.files.kb', { size: Math.max(1, Math.round(bytes / 1024)) })
    : t('pu.files.mb', { size: formats.fixed(bytes / (1024 * 1024), 1) });
}

interface PurchaseVersion {
  id: string;
  version: number;
  payload: string;
  changedBy: string;
  changedAt: string;
}

/** The total of a kept version, read from its stored text; null when unreadable. */
export function versionTotal(payload: string): number | null {
  try {
    const v = JSON.parse(payload) as { total?: unknown };
    return typeof v?.total === 'number' && Number.isFinite(v.total) ? v.total : null;
  } catch {
    return null;
  }
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** When a correction was made, on this PC's clock: the core stamps it in UTC. */
export function versionWhen(changedAt: string): string {
  const d = new Date(changedAt);
  if (Number.isNaN(d.getTime())) return changedAt.slice(0, 16).replace('T', ' ');
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

export function InvoiceDialog({
  purchase,
  registerId,
  user,
  today,
  onClose,
  onChanged,
  onEdit,
  returns,
}: {
  /** The supplier returns taken from this purchase. */
  returns: readonly SupplierReturnRecord[];
  /** Opens the purchase in the three-step editor, to correct it or send goods back. */
  onEdit: (mode: 'correction' | 'return') => void;
  purchase: Purchase;
  registerId: string | undefined;
  user: Person;
  today: string;
  onClose: () => void;
  onChanged: () => void;
}) {
  const { t, formats, language } = useT();
  const toast = useToast();
  const owed = owedOf(purchase);
  const [amount, setAmount] = useState(owed > 0 ? String(owed) : '');
  const [method, setMethod] = useState('cash');
  const [credit, setCredit] = useState(0);
  const [payments, setPayments] = useState<SupplierPayment[]>([]);
  // "new" pays from the drawer or the bank; a payment id places the rest of an earlier payment.
  const [origin, setOrigin] = useState('new');
  const [files, setFiles] = useState<Attachment[]>([]);
  const [versions, setVersions] = useState<PurchaseVersion[]>([]);
  const [busy, setBusy] = useState(false);
  // One new payment per opening of the dialog, whatever is edited between tries.
  const [payOnce] = useState(() => supplierPaymentOfOpening());
  // A payment's rest placed on this invoice, and the supplier's credit used
  // on it: each one write until it is done, whatever is edited between tries.
  const [allocateOnce] = useState(() => oneWritePerOpening('supplier_payment_allocate', newId('allocation')));
  const [creditOnce] = useState(() => oneWritePerOpening('supplier_credit_apply', newId('credit')));

  useEffect(() => {
    if (purchase.supplier_id) {
      callCore<number>('supplier_credit_available', { supplierId: purchase.supplier_id }).then(
        (n) => setCredit(typeof n === 'number' ? n : 0),
        () => setCredit(0),
      );
      callCore<SupplierPayment[]>('supplier_payments_list', { supplierId: purchase.supplier_id }).then(
        (list) => setPayments(Array.isArray(list) ? list : []),
        (e) => {
          logEntry('error', '[supplierPayments] Failed to load payments', { error: String(e) });
          setPayments([]);
        },
      );
    }
    callCore<PurchaseVersion[]>('purchase_versions_list', { purchaseId: purchase.id }).then(
      (v) => setVersions(Array.isArray(v) ? v : []),
      (e) => {
        logEntry('error', '[purchases] Failed to load version history', { error: String(e) });
        setVersions([]);
      },
    );
    callCore<Attachment[]>('purchase_attachments_list', { purchaseId: purchase.id }).then(
      (a) => setFiles(Array.isArray(a) ? a : []),
      () => setFiles([]),
    );
  }, [purchase.id, purchase.supplier_id]);

  const run = async (work: () => Promise<unknown>, done: string, failed: string) => {
    if (busy) return;
    setBusy(true);
    try {
      await work();
      toast({ title: done });
      onChanged();
    } catch (e) {
      toast({ title: failed, description: errorText(e), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };

  const open = unallocatedPayments(payments);
  const earlier = open.find((o) => o.payment.id === origin);
  const mine = payments.filter((p) => p.allocations?.some((a) => a.purchaseId === purchase.id));
  const methodLabel = methodLabelOf(t);

  const chooseOrigin = (id: string) => {
    setOrigin(id);
    const from = open.find((o) => o.payment.id === id);
    setAmount(String(from ? Math.min(from.rest, owed) : owed));
  };

  const allocate = (from: { payment: SupplierPayment; rest: number }) => {
    const value = readAmount(amount);
    if (!allocationFits(value, owed, from.rest)) {
      toast({ title: t('pu.pay.invalid'), description: t('pu.pay.max', { amount: formats.amount(Math.min(owed, from.rest)) }), variant: 'destructive' });
      return;
    }
    void run(
      () => allocateOnce({ paymentId: from.payment.id, purchaseId: purchase.id, amount: value }),
      t('pu.pay.done'),
      t('pu.pay.failed'),
    );
  };

  const pay = () => {
    if (earlier) {
      allocate(earlier);
      return;
    }
    const value = readAmount(amount);
    if (!amountWithin(value, owed) || cents(value) > cents(owed)) {
      toast({ title: t('pu.pay.invalid'), description: t('pu.pay.max', { amount: formats.amount(owed) }), variant: 'destructive' });
      return;
    }
    void run(
      async () => {
        const businessDate = method === 'cash' ? await businessDayOf(registerId) : today;
        await payOnce({
          purchaseId: purchase.id,
          supplierId: purchase.supplier_id ?? '',
          amount: value,
          method,
          note: null,
          userId: user?.id ?? '',
          userName: user?.name ?? '',
          registerId: registerId ?? null,
          businessDate: businessDate ?? today,
        });
      },
      t('pu.pay.done'),
      t('pu.pay.failed'),
    );
  };

  const useCredit = () =>
    void run(
      () =>
        creditOnce({
          supplierId: purchase.supplier_id,
          purchaseId: purchase.id,
          amount: Math.min(credit, owed),
          userId: user?.id ?? '',
        }),
      t('pu.credit.done'),
      t('pu.credit.failed'),
    );

  const addFile = async (file: File | undefined) => {
    if (!file) return;
    if (file.size > MAX_ATTACHMENT_BYTES) {
      toast({ title: t('pu.file.tooBig'), variant: 'destructive' });
      return;
    }
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const added = await callCoreOnce<Attachment>(
        'purchase_attachment_add',
        { purchaseId: purchase.id, fileName: file.name, mimeType: file.type || 'application/octet-stream', content: Array.from(bytes) },
        JSON.stringify([purchase.id, file.name, file.type, file.size, file.lastModified]),
      );
      setFiles((f) => [...f, added]);
    } catch (e) {
      toast({ title: t('pu.refused'), description: errorText(e), variant: 'destructive' });
    }
  };

  const saveOriginal = async (f: Attachment) => {
    try {
      const read = await callCore<{ attachment: Attachment; content: number[] }>('purchase_attachment_read', { attachmentId: f.id });
      await saveFile(read.attachment?.fileName || f.fileName, Uint8Array.from(read.content ?? []));
    } catch (e) {
      toast({ title: t('pu.refused'), description: errorText(e), variant: 'destructive' });
    }
  };

  const print = (kind: 'invoice' | 'receipt') => printHtml(purchaseDocumentHtml(purchasePrintOf(purchase, kind), printLabelsOf(t, kind, language), methodLabel));
  const printPayment = (p: SupplierPayment) =>
    printHtml(
      purchaseDocumentHtml(
        paymentPrintOf(p, (id) => (id === purchase.id ? purchase.terms?.invoice_number || purchase.id : id)),
        printLabelsOf(t, 'payment', language),
        methodLabel,
      ),
    );

  return (
    <ModalDialog title={t('pu.invoice.title', { ref: purchase.terms?.invoice_number || purchase.id.slice(-6) })} className="invoice-dialog" onClose={onClose} testId="invoice-dialog">
      <p>
        {purchase.supplier_name ?? '—'} · {formatBusinessDate(purchase.document_date.slice(0, 10), language)} · {t('pu.col.total')} {formats.amount(purchase.total)}
      </p>
      <p>
        {t('pu.invoice.atReception')} {formats.amount(purchase.amount_paid)} · {t('pu.col.rest')}{' '}
        <strong data-testid="invoice-owed">{formats.amount(owed)}</strong>
      </p>

      {owed > 0.005 && purchase.supplier_id && (
        <fieldset>
          <legend>{t('pu.pay.title')}</legend>
          <div className="row-buttons">
            <input aria-label={t('pu.pay.amount')} inputMode="decimal" value={amount} onChange={(e) => setAmount(e.target.value)} />
            {open.length > 0 && (
              <select aria-label={t('pu.pay.origin')} value={earlier ? origin : 'new'} onChange={(e) => chooseOrigin(e.target.value)}>
                <option value="new">{t('pu.pay.origin.new')}</option>
                {open.map((o) => (
                  <option key={o.payment.id} value={o.payment.id}>
                    {t('pu.pay.origin.earlier', { date: formatBusinessDate(instantDay(o.payment.businessDate || o.payment.timestamp), language), amount: formats.amount(o.rest) })}
                  </option>
                ))}
              </select>
            )}
            {!earlier && (
              <select aria-label={t('pu.payment.method')} value={method} onChange={(e) => setMethod(e.target.value)}>
                <option value="cash">{t('pu.method.cash')}</option>
                <option value="transfer">{t('pu.method.transfer')}</option>
                <option value="cheque">{t('pu.method.cheque')}</option>
              </select>
            )}
            <button type="button" className="primary" disabled={busy} onClick={pay}>
              {t('pu.pay.title')}
            </button>
          </div>
          {credit > 0.005 && (
            <button type="button" disabled={busy} onClick={useCredit}>
              {t('pu.credit.apply', { amount: formats.amount(Math.min(credit, owed)) })}
            </button>
          )}
        </fieldset>
      )}

      {mine.length > 0 && (
        <fieldset data-testid="invoice-payments">
          <legend>{t('pu.invoice.payments', { count: mine.length })}</legend>
          <ul>
            {mine.map((p) => (
              <li key={p.id}>
                {formatBusinessDate(instantDay(p.businessDate || p.timestamp), language)} · {methodLabel(p.method)} ·{' '}
                {formats.amount(p.allocations.filter((a) => a.purchaseId === purchase.id).reduce((s, a) => s + a.amount, 0))}{' '}
                <button type="button" onClick={() => printPayment(p)}>
                  {t('pu.print.payment')}
                </button>
              </li>
            ))}
          </ul>
        </fieldset>
      )}

      {returns.length > 0 && (
        <fieldset data-testid="invoice-returns">
          <legend>{t('pu.invoice.returns', { count: returns.length })}</legend>
          <ul>
            {returns.map((r) => (
              <li key={r.id}>
                {formatBusinessDate(instantDay(r.document_date || r.created_at), language)} · {formats.amount(r.total)}
                {(r.refund_amount ?? 0) > 0 ? ` · ${t('pu.col.refund')} ${formats.amount(r.refund_amount ?? 0)}` : ''}
              </li>
            ))}
          </ul>
        </fieldset>
      )}

      {versions.length > 0 && (
        <fieldset data-testid="invoice-versions">
          <legend>{t('pu.invoice.versions', { count: versions.length })}</legend>
          <ul>
            {versions.map((v) => {
              const total = versionTotal(v.payload);
              return (
                <li key={v.id}>
                  {t('pu.invoice.version', { n: v.version })} · {versionWhen(v.changedAt)} · {v.changedBy}
                  {total !== null ? ` · ${t('pu.col.total')} ${formats.amount(total)}` : ''}
                </li>
              );
            })}
          </ul>
        </fieldset>
      )}

      <fieldset>
        <legend>{t('pu.files.title', { count: files.length })}</legend>
        <p className="muted small">{t('pu.files.help')}</p>
        <ul>
          {files.map((f) => (
            <li key={f.id}>
              {f.fileName} · {fileSizeText(f.byteSize, t, formats)} · {t('pu.files.by', { name: f.uploadedByName })}{' '}
              <button type="button" onClick={() => void saveOriginal(f)}>
                {t('pu.files.save')}
              </button>
            </li>
          ))}
        </ul>
        <input type="file" aria-label={t('pu.files.add')} accept={ACCEPTED} onChange={(e) => void addFile(e.target.files?.[0])} />
      </fieldset>

      <div className="dialog-buttons">
        <button type="button" onClick={() => onEdit('correction')}>
          {t('pu.correct.title')}
        </button>
        <button type="button" onClick={() => onEdit('return')}>
          {t('pu.return.title')}
        </button>
        <button type="button" onClick={() => print('invoice')}>
          {t('pu.print.invoice')}
        </button>
        <button type="button" onClick={() => print('receipt')}>
          {t('pu.print.receipt')}
        </button>
        <button type="button" onClick={onClose}>
          {t('pu.close')}
        </button>
      </div>
    </ModalDialog>
  );
}
