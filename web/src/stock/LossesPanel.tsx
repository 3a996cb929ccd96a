// Losses of a month at cost, by reason and by family, and "Sortir du stock".
import { useMemo, useRef, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import type { Product } from '../data/catalog_types';
import { newId } from '../data/new_id';
import { isRequestReused } from '../data/write_once';
import { useT } from '../i18n/LanguageProvider';
import { useMoney } from '../shell/money';
import type { TextKey } from '../i18n/texts';
import { errorText } from '../products/catalogue_writes';
import { useToast } from '../shell/Toasts';
import { useStamp } from './journal_texts';
import { postAdjustment } from './stock_data';
import { LOSS_REASONS, groupLosses, isService, lossQuantity, stockOptionText, monthLosses, monthOf, shiftMonth, type LossGroup, type Movement } from './stock_rules';
import { useReasonText } from './journal_texts';

function TakeOutDialog({ products, onClose, onDone }: { products: readonly Product[]; onClose: () => void; onDone: () => void }) {
  const { t, formats } = useT();
  const { money } = useMoney();
  const toast = useToast();
  const candidates = products.filter((p) => !isService(p) && p.stock > 0);
  const [productId, setProductId] = useState('');
  const [typed, setTyped] = useState('');
  const [reason, setReason] = useState<string>('damage');
  const [note, setNote] = useState('');
  const p = candidates.find((c) => c.id === productId);
  const check = p ? lossQuantity(typed, p.stock) : null;
  // One loss per confirmation: a second click while the first is booked
  // would take the goods out again.
  const saving = useRef(false);
  const [busy, setBusy] = useState(false);
  // One loss per opening of the dialog, whatever is edited between tries.
  const [attempt] = useState(() => newId('loss'));
  const save = async () => {
    if (!p || !check?.ok || saving.current) return;
    saving.current = true;
    setBusy(true);
    try {
      await postAdjustment(p.id, -check.value, reason, note, attempt);
      toast({ title: t('stock.loss.done') });
      onDone();
    } catch (e) {
      // An earlier try of this opening was stored, its answer lost: done.
      if (isRequestReused(e)) {
        toast({ title: t('stock.adjust.already') });
        onDone();
        return;
      }
      toast({ title: t('stock.adjust.failed'), description: errorText(e), variant: 'destructive' });
    } finally {
      saving.current = false;
      setBusy(false);
    }
  };
  return (
    <ModalDialog title={t('stock.loss.take')} className="stock-dialog" onClose={onClose}>
      <label className="field">
        <span>{t('stock.adjust.article')}</span>
        <select value={productId} onChange={(e) => setProductId(e.target.value)}>
          <option value="">{t('stock.adjust.pick')}</option>
          {candidates.map((c) => (
            <option key={c.id} value={c.id}>{stockOptionText(c.name, c.sku, t('stock.adjust.stockOf', { stock: formats.quantity(c.stock) }))}</option>
          ))}
        </select>
      </label>
      <label className="field">
        <span>{t('stock.loss.quantity')}</span>
        <input inputMode="decimal" value={typed} onChange={(e) => setTyped(e.target.value)} />
      </label>
      {p && typed.trim() !== '' && check && (
        <p className={check.ok ? 'muted' : 'error'} role={check.ok ? undefined : 'alert'}>
          {check.ok
            ? t('stock.loss.estimate', { amount: `${money(check.value * p.cost)}` })
            : check.key === 'tooMuch'
              ? t('stock.loss.tooMuch', { stock: formats.quantity(p.stock) })
              : t('stock.loss.positive')}
        </p>
      )}
      <label className="field">
        <span>{t('stock.adjust.reason')}</span>
        <select value={reason} onChange={(e) => setReason(e.target.value)}>
          {LOSS_REASONS.map((r) => (
            <option key={r} value={r}>{t(`stock.reason.${r}` as TextKey)}</option>
          ))}
        </select>
      </label>
      <label className="field">
        <span>{t('stock.adjust.notes')}</span>
        <input value={note} onChange={(e) => setNote(e.target.value)} />
      </label>
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>{t('common.cancel')}</button>
        <button type="button" className="primary" disabled={!check?.ok || busy} onClick={() => void save()}>{t('stock.adjust.save')}</button>
      </div>
    </ModalDialog>
  );
}

function GroupTable({ title, groups, label }: { title: string; groups: LossGroup[]; label: (key: string) => string }) {
  const { t } = useT();
  const { money } = useMoney();
  return (
    <div>
      <h4>{title}</h4>
      <table className="stock-table">
        <thead>
          <tr>
            <th />
            <th className="right">{t('stock.loss.count')}</th>
            <th className="right">{t('stock.loss.cost')}</th>
            <th className="right">{t('stock.loss.share')}</th>
          </tr>
        </thead>
        <tbody>
          {groups.map((g) => (
            <tr key={g.key}>
              <td>{label(g.key)}</td>
              <td className="right num">{g.count}</td>
              <td className="right num">{money(g.cost)}</td>
              <td className="right num">{g.share} %</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function LossesPanel({ movements, products, byId, onTaken }: { movements: readonly Movement[]; products: readonly Product[]; byId: ReadonlyMap<string, Product>; onTaken: () => void }) {
  const { t, formats, locale } = useT();
  const { money } = useMoney();
  const reasonText = useReasonText();
  const stamp = useStamp();
  const current = monthOf(new Date());
  const [month, setMonth] = useState(current);
  const [taking, setTaking] = useState(false);
  const losses = useMemo(() => monthLosses(movements, byId, month), [movements, byId, month]);
  const previous = useMemo(() => monthLosses(movements, byId, shiftMonth(month, -1)), [movements, byId, month]);
  const total = losses.reduce((s, l) => s + l.cost, 0);
  const [y, m] = month.split('-').map(Number);
  const monthName = new Date(y, m - 1, 1).toLocaleDateString(locale === 'ar' ? 'ar-DZ-u-nu-latn' : locale === 'en' ? 'en-GB' : 'fr-FR', { month: 'long', year: 'numeric' });
  return (
    <section className="stock-panel">
      <h3>{t('stock.loss.title')}</h3>
      <p className="muted">{t('stock.loss.intro')}</p>
      <div className="stock-row">
        <button type="button" onClick={() => setMonth(shiftMonth(month, -1))}>{t('stock.loss.previous')}</button>
        <strong data-testid="loss-month">{monthName}</strong>
        <button type="button" disabled={month >= current} onClick={() => setMonth(shiftMonth(month, 1))}>{t('stock.loss.next')}</button>
        <span className="grow" />
        <button type="button" className="primary" onClick={() => setTaking(true)}>{t('stock.loss.take')}</button>
      </div>
      <div className="stats-strip stock-summary">
        <div className="stat-tile">
          <div className="stat-label">{t('stock.loss.monthCost')}</div>
          <div className="stat-value">{money(total)}</div>
        </div>
        <div className="stat-tile">
          <div className="stat-label">{t('stock.loss.exits')}</div>
          <div className="stat-value">{losses.length}</div>
        </div>
        <div className="stat-tile">
          <div className="stat-label">{t('stock.loss.previousCost')}</div>
          <div className="stat-value">{money(previous.reduce((s, l) => s + l.cost, 0))}</div>
        </div>
      </div>
      {losses.length === 0 ? (
        <p className="muted">{t('stock.loss.empty')}</p>
      ) : (
        <>
          <div className="stock-groups">
            <GroupTable title={t('stock.loss.byReason')} groups={groupLosses(losses, (l) => l.reason)} label={reasonText} />
            <GroupTable title={t('stock.loss.byFamily')} groups={groupLosses(losses, (l) => l.family)} label={(k) => k || t('stock.loss.noFamily')} />
          </div>
          <table className="stock-table" data-testid="losses">
            <tbody>
              {losses.map((l) => (
                <tr key={l.id}>
                  <td>{stamp(l.date)}</td>
                  <td>{l.productName}</td>
                  <td className="right num">{formats.quantity(l.quantity)}</td>
                  <td className="right num">{money(l.cost)}</td>
                  <td>{reasonText(l.reason)}{l.note ? ` · ${l.note}` : ''}</td>
                  <td>{l.family || t('stock.loss.noFamily')}</td>
                  <td>{l.user || '—'}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
      {taking && (
        <TakeOutDialog
          products={products}
          onClose={() => setTaking(false)}
          onDone={() => {
            setTaking(false);
            onTaken();
          }}
        />
      )}
    </section>
  );
}
