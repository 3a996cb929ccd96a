// The activity of one received purchase: what is still owed, paying it,
// placing the supplier's credit on it, returning goods from it, its source
// files and its printed forms.
import { useEffect, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import type { Product } from '../data/catalog_types';
import { callCore } from '../data/commands';
import { saveFile } from '../data/file_save';
import { escapeHtml, printHtml } from '../data/html';
import { useT } from '../i18n/LanguageProvider';
import { useToast } from '../shell/Toasts';
import { businessDayOf } from './purchase_data';
import { amountWithin, cents, owedOf, readAmount, type Purchase } from './purchase_rules';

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

/** The invoice as a printed A4 page; every value from the data goes through `escapeHtml`. */
export function invoiceHtml(p: Purchase, title: string, labels: Record<string, string>): string {
  const rows = p.items
    .map(
      (i) =>
        `<tr><td>${escapeHtml(i.name)}</td><td class="r">${escapeHtml(i.quantity)}</td><td class="r">${escapeHtml(
          i.unit_cost.toFixed(2),
        )}</td><td class="r">${escapeHtml(i.total.toFixed(2))}</td></tr>`,
    )
    .join('');
  return `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(title)}</title><style>
@page { size: A4; margin: 18mm; } body { font: 13px Arial, sans-serif; } table { width: 100%; border-collapse: collapse; }
td, th { border-bottom: 1px solid #ccc; padding: 4px; text-align: left; } .r { text-align: right; }</style></head><body>
<h1>${escapeHtml(title)} ${escapeHtml(p.terms?.invoice_number || p.id)}</h1>
<p>${escapeHtml(labels.date)} : ${escapeHtml(p.document_date)}<br>${escapeHtml(labels.supplier)} : ${escapeHtml(p.supplier_name || labels.noSupplier)}</p>
${p.note ? `<p>${escapeHtml(p.note)}</p>` : ''}
<table><thead><tr><th>${escapeHtml(labels.article)}</th><th class="r">${escapeHtml(labels.quantity)}</th><th class="r">${escapeHtml(
    labels.cost,
  )}</th><th class="r">${escapeHtml(labels.total)}</th></tr></thead><tbody>${rows}</tbody></table>
<p>${escapeHtml(labels.discount)} : ${escapeHtml(p.discount.toFixed(2))} · ${escapeHtml(labels.tax)} : ${escapeHtml(p.terms?.tax_rate ?? 0)} % · ${escapeHtml(
    labels.charges,
  )} : ${escapeHtml((p.terms?.additional_costs ?? 0).toFixed(2))}</p>
<p><strong>${escapeHtml(labels.total)} : ${escapeHtml(p.total.toFixed(2))}</strong></p>
<footer>${escapeHtml(p.id)} · ${escapeHtml(p.user_name)}</footer></body></html>`;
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
  const [files, setFiles] = useState<Attachment[]>([]);
  const [returning, setReturning] = useState(false);
  const [correcting, setCorrecting] = useState<{ qty: string[]; cost: string[]; confirm: boolean } | null>(null);
  const [qty, setQty] = useState<Record<number, string>>({});
  const [refund, setRefund] = useState('0');
  const [refundMethod, setRefundMethod] = useState('cash');
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (purchase.supplier_id)
      callCore<number>('supplier_credit_available', { supplierId: purchase.supplier_id }).then(
        (n) => setCredit(typeof n === 'number' ? n : 0),
        () => setCredit(0),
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

  const pay = () => {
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

  const print = () =>
    printHtml(
      invoiceHtml(purchase, t('pu.print.invoice'), {
        date: t('pu.col.date'),
        supplier: t('pu.col.supplier'),
        noSupplier: t('pu.print.noSupplier'),
        article: t('pu.col.article'),
        quantity: t('pu.print.quantity'),
        cost: t('pu.lines.unitPrice'),
        total: t('pu.col.total'),
        discount: t('pu.amount.discount'),
        tax: t('pu.amount.tax'),
        charges: t('pu.amount.additional'),
      }),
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
            <select aria-label={t('pu.payment.method')} value={method} onChange={(e) => setMethod(e.target.value)}>
              <option value="cash">{t('pu.method.cash')}</option>
              <option value="transfer">{t('pu.method.transfer')}</option>
              <option value="cheque">{t('pu.method.cheque')}</option>
            </select>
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
        <button type="button" onClick={print}>
          {t('pu.print.invoice')}
        </button>
        <button type="button" onClick={onClose}>
          {t('pu.close')}
        </button>
      </div>
    </ModalDialog>
  );
}
