// The activity of one received purchase: what is still owed, paying it,
// placing the supplier's credit on it, returning goods from it, its source
// files and its printed forms.
import { useEffect, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import type { Product } from '../data/catalog_types';
import { callCore } from '../data/commands';
import { saveFile } from '../data/file_save';
import { printHtml } from '../data/html';
import { useT } from '../i18n/LanguageProvider';
import { logEntry } from '../data/log';
import { useToast } from '../shell/Toasts';
import { businessDayOf } from './purchase_data';
import { methodLabelOf, paymentPrintOf, printLabelsOf, purchaseDocumentHtml, purchasePrintOf } from './purchase_prints';
import { amountWithin, cents, owedOf, readAmount, type Purchase } from './purchase_rules';
import { allocationFits, unallocatedPayments, type SupplierPayment } from './supplier_account';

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

/** "Ko" below 1 MiB, else "Mo" with one decimal. */
export function fileSizeText(bytes: number): string {
  return bytes < 1024 * 1024 ? `${Math.max(1, Math.round(bytes / 1024))} Ko` : `${(bytes / (1024 * 1024)).toFixed(1)} Mo`;
}

export function InvoiceDialog({
  purchase,
  products,
  registerId,
  user,
  today,
  onClose,
  onChanged,
}: {
  purchase: Purchase;
  products: readonly Product[];
  registerId: string | undefined;
  user: Person;
  today: string;
  onClose: () => void;
  onChanged: () => void;
}) {
  const { t, formats } = useT();
  const toast = useToast();
  const owed = owedOf(purchase);
  const [amount, setAmount] = useState(owed > 0 ? String(owed) : '');
  const [method, setMethod] = useState('cash');
  const [credit, setCredit] = useState(0);
  const [payments, setPayments] = useState<SupplierPayment[]>([]);
  // "new" pays from the drawer or the bank; a payment id places the rest of an earlier payment.
  const [origin, setOrigin] = useState('new');
  const [files, setFiles] = useState<Attachment[]>([]);
  const [returning, setReturning] = useState(false);
  const [correcting, setCorrecting] = useState<{ qty: string[]; cost: string[]; confirm: boolean } | null>(null);
  const [qty, setQty] = useState<Record<number, string>>({});
  const [refund, setRefund] = useState('0');
  const [refundMethod, setRefundMethod] = useState('cash');
  const [busy, setBusy] = useState(false);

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
      () => callCore('supplier_payment_allocate', { paymentId: from.payment.id, purchaseId: purchase.id, amount: value }),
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
        await callCore('supplier_payment_create', {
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
        callCore('supplier_credit_apply', {
          supplierId: purchase.supplier_id,
          purchaseId: purchase.id,
          amount: Math.min(credit, owed),
          userId: user?.id ?? '',
        }),
      t('pu.credit.done'),
      t('pu.credit.failed'),
    );

  const lines = purchase.items;
  // A return line's unit cost carries the document's discount and tax.
  const linesSum = lines.reduce((s, l) => s + l.total, 0);
  const factor = (linesSum > 0 ? 1 - purchase.discount / linesSum : 1) * (1 + (purchase.terms?.tax_rate ?? 0) / 100);
  const returnLimit = (i: number) => {
    const l = lines[i];
    const stock = products.find((p) => p.id === l.product_id)?.stock ?? 0;
    const returnable = purchase.returnable_quantities?.[l.product_id] ?? l.quantity;
    return Math.max(0, Math.min(stock, l.quantity, returnable));
  };
  const returnValue = lines.reduce((s, l, i) => s + (Number(readAmount(qty[i] ?? '0')) || 0) * l.unit_cost * factor, 0);

  const sendReturn = () => {
    const items = lines
      .map((l, i) => ({ l, i, q: readAmount(qty[i] ?? '0') }))
      .filter((x) => x.q > 0);
    if (items.length === 0 || items.some((x) => !Number.isFinite(x.q) || x.q > returnLimit(x.i) + 1e-9)) {
      toast({ title: t('pu.refuse.invalidLine'), description: t('pu.return.overStock'), variant: 'destructive' });
      return;
    }
    const refundAmount = readAmount(refund) || 0;
    void run(
      () =>
        callCore('purchase_return_create', {
          terms: { payment_method: refundMethod },
          refundAmount,
          supplierId: purchase.supplier_id ?? null,
          supplierName: purchase.supplier_name ?? null,
          items: items.map(({ l, q }) => ({
            productId: l.product_id,
            quantity: q,
            unitCost: Math.round(l.unit_cost * factor * 10_000) / 10_000,
            cases: 0,
            unitsPerCase: 1,
            looseUnits: q,
            expiryDate: l.expiry_date ?? null,
            salePrice: null,
          })),
          note: null,
          documentDate: today,
          sourcePurchaseId: purchase.id,
          actorId: user?.id ?? null,
          actorName: user?.name ?? null,
        }),
      t('pu.return.done'),
      t('pu.refused'),
    );
  };

  // A correction sends the whole purchase again with the edited lines; the core keeps the version before it.
  const sendCorrection = () => {
    if (!correcting) return;
    if (!correcting.confirm) {
      setCorrecting({ ...correcting, confirm: true });
      return;
    }
    const items = lines.map((l, i) => ({ l, q: readAmount(correcting.qty[i]), c: readAmount(correcting.cost[i]) }));
    if (items.some((x) => !(x.q > 0) || !Number.isFinite(x.c) || x.c < 0)) {
      toast({ title: t('pu.refuse.invalidLine'), description: t('pu.refuse.invalidLine.text'), variant: 'destructive' });
      setCorrecting({ ...correcting, confirm: false });
      return;
    }
    void run(
      () =>
        callCore('purchase_update', {
          id: purchase.id,
          terms: purchase.terms,
          supplierId: purchase.supplier_id ?? null,
          supplierName: purchase.supplier_name ?? null,
          items: items.map(({ l, q, c }) => ({
            productId: l.product_id,
            quantity: q,
            unitCost: c,
            cases: 0,
            unitsPerCase: 1,
            looseUnits: q,
            expiryDate: l.expiry_date ?? null,
            salePrice: null,
          })),
          note: purchase.note ?? null,
          documentDate: purchase.document_date.slice(0, 10),
          discount: purchase.discount,
          amountPaid: purchase.amount_paid,
          actorId: user?.id ?? null,
          actorName: user?.name ?? null,
        }),
      t('pu.correct.done'),
      t('pu.refused'),
    );
  };

  const addFile = async (file: File | undefined) => {
    if (!file) return;
    if (file.size > MAX_ATTACHMENT_BYTES) {
      toast({ title: t('pu.file.tooBig'), variant: 'destructive' });
      return;
    }
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const added = await callCore<Attachment>('purchase_attachment_add', {
        purchaseId: purchase.id,
        fileName: file.name,
        mimeType: file.type || 'application/octet-stream',
        content: Array.from(bytes),
      });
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

  const print = (kind: 'invoice' | 'receipt') => printHtml(purchaseDocumentHtml(purchasePrintOf(purchase, kind), printLabelsOf(t, kind), methodLabel));
  const printPayment = (p: SupplierPayment) =>
    printHtml(
      purchaseDocumentHtml(
        paymentPrintOf(p, (id) => (id === purchase.id ? purchase.terms?.invoice_number || purchase.id : id)),
        printLabelsOf(t, 'payment'),
        methodLabel,
      ),
    );

  return (
    <ModalDialog title={t('pu.invoice.title', { ref: purchase.terms?.invoice_number || purchase.id.slice(-6) })} className="invoice-dialog" onClose={onClose} testId="invoice-dialog">
      <p>
        {purchase.supplier_name ?? '—'} · {purchase.document_date.slice(0, 10)} · {t('pu.col.total')} {formats.amount(purchase.total)}
      </p>
      <p>
        {t('pu.invoice.atReception')} {formats.amount(purchase.amount_paid)} · {t('pu.col.rest')}{' '}
        <strong data-testid="invoice-owed">{formats.amount(owed)}</strong>
      </p>

      {owed > 0.005 && purchase.supplier_id && !returning && (
        <fieldset>
          <legend>{t('pu.pay.title')}</legend>
          <div className="row-buttons">
            <input aria-label={t('pu.pay.amount')} inputMode="decimal" value={amount} onChange={(e) => setAmount(e.target.value)} />
            {open.length > 0 && (
              <select aria-label={t('pu.pay.origin')} value={earlier ? origin : 'new'} onChange={(e) => chooseOrigin(e.target.value)}>
                <option value="new">{t('pu.pay.origin.new')}</option>
                {open.map((o) => (
                  <option key={o.payment.id} value={o.payment.id}>
                    {t('pu.pay.origin.earlier', { date: (o.payment.businessDate || o.payment.timestamp).slice(0, 10), amount: formats.amount(o.rest) })}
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
                {(p.businessDate || p.timestamp).slice(0, 10)} · {methodLabel(p.method)} ·{' '}
                {formats.amount(p.allocations.filter((a) => a.purchaseId === purchase.id).reduce((s, a) => s + a.amount, 0))}{' '}
                <button type="button" onClick={() => printPayment(p)}>
                  {t('pu.print.payment')}
                </button>
              </li>
            ))}
          </ul>
        </fieldset>
      )}

      {correcting && (
        <fieldset data-testid="correction-form">
          <legend>{t('pu.correct.title')}</legend>
          {lines.map((l, i) => (
            <div key={i} className="row-buttons">
              <span className="grow">{l.name}</span>
              <input
                aria-label={`${t('pu.lines.units')} ${l.name}`}
                inputMode="decimal"
                value={correcting.qty[i]}
                onChange={(e) => setCorrecting({ ...correcting, confirm: false, qty: correcting.qty.map((q, k) => (k === i ? e.target.value : q)) })}
              />
              <input
                aria-label={`${t('pu.lines.unitPrice')} ${l.name}`}
                inputMode="decimal"
                value={correcting.cost[i]}
                onChange={(e) => setCorrecting({ ...correcting, confirm: false, cost: correcting.cost.map((c, k) => (k === i ? e.target.value : c)) })}
              />
            </div>
          ))}
          <div className="dialog-buttons">
            <button type="button" onClick={() => setCorrecting(null)}>
              {t('pu.cancel')}
            </button>
            <button type="button" className="primary" disabled={busy} onClick={sendCorrection}>
              {correcting.confirm ? t('pu.correct.confirm') : t('pu.correct.apply')}
            </button>
          </div>
        </fieldset>
      )}

      {returning ? (
        <fieldset data-testid="return-form">
          <legend>{t('pu.return.title')}</legend>
          <p className="muted small">{t('pu.return.hint')}</p>
          {lines.map((l, i) => (
            <label key={i} className="return-line">
              {l.name} <span className="muted small">(max {formats.quantity(returnLimit(i))})</span>
              <input aria-label={`${t('pu.return.quantity')} ${l.name}`} inputMode="decimal" value={qty[i] ?? '0'} onChange={(e) => setQty({ ...qty, [i]: e.target.value })} />
            </label>
          ))}
          <p>
            {t('pu.return.value')} <strong>{formats.amount(returnValue)}</strong>
          </p>
          <div className="row-buttons">
            <label>
              {t('pu.return.refund')}
              <input inputMode="decimal" value={refund} onChange={(e) => setRefund(e.target.value)} />
            </label>
            <select aria-label={t('pu.return.refundMethod')} value={refundMethod} onChange={(e) => setRefundMethod(e.target.value)}>
              <option value="cash">{t('pu.method.cash')}</option>
              <option value="transfer">{t('pu.method.transfer')}</option>
              <option value="cheque">{t('pu.method.cheque')}</option>
            </select>
          </div>
          <div className="dialog-buttons">
            <button type="button" onClick={() => setReturning(false)}>
              {t('pu.cancel')}
            </button>
            <button type="button" className="primary" disabled={busy} onClick={sendReturn}>
              {t('pu.return.confirm')}
            </button>
          </div>
        </fieldset>
      ) : null}

      <fieldset>
        <legend>{t('pu.files.title', { count: files.length })}</legend>
        <p className="muted small">{t('pu.files.help')}</p>
        <ul>
          {files.map((f) => (
            <li key={f.id}>
              {f.fileName} · {fileSizeText(f.byteSize)} · {t('pu.files.by', { name: f.uploadedByName })}{' '}
              <button type="button" onClick={() => void saveOriginal(f)}>
                {t('pu.files.save')}
              </button>
            </li>
          ))}
        </ul>
        <input type="file" aria-label={t('pu.files.add')} accept={ACCEPTED} onChange={(e) => void addFile(e.target.files?.[0])} />
      </fieldset>

      <div className="dialog-buttons">
        {!returning && !correcting && (
          <button type="button" onClick={() => setCorrecting({ qty: lines.map((l) => String(l.quantity)), cost: lines.map((l) => String(l.unit_cost)), confirm: false })}>
            {t('pu.correct.title')}
          </button>
        )}
        {!returning && !correcting && (
          <button type="button" onClick={() => setReturning(true)}>
            {t('pu.return.title')}
          </button>
        )}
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
