// A delivery note for what is handed over today: per sale line what is left
// after the sale's issued notes, prefilled, then issued and printed with prices.
import { useState } from 'react';
import { newId } from '../../data/new_id';
import { oneWritePerOpening } from '../../data/write_once';
import { failureMessage } from '../../data/refusal';
import { DELIVERY_NOTE_BYTES, DRIVER_CHARS, VEHICLE_CHARS, withinUtf8Bytes } from '../../data/text_bounds';
import type { Sale } from '../../data/sales_types';
import { useT } from '../../i18n/LanguageProvider';
import type { DeliveryNote } from '../../receipts';
import { TillDialog } from '../TillDialog';
import { deliveryLines, leftOnSale } from './journal_rules';

export function DeliveryNoteDialog({
  sale,
  notes,
  onIssued,
  onClose,
}: {
  sale: Sale;
  /** The sale's notes, issued or cancelled. */
  notes: readonly DeliveryNote[];
  onIssued(note: DeliveryNote): void;
  onClose(): void;
}) {
  const { t, formats } = useT();
  const left = leftOnSale(sale, notes);
  const [asked, setAsked] = useState<string[]>(() => left.map((q) => String(q)));
  const [driver, setDriver] = useState('');
  const [vehicle, setVehicle] = useState('');
  const [note, setNote] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // One note per opening of the dialog: sent again after a lost reply, even
  // with the driver typed meanwhile, it keeps its request id, and the core
  // answers the note the first try issued instead of issuing a second for
  // the same goods.
  const [issueNote] = useState(() => oneWritePerOpening<DeliveryNote>('delivery_note_issue', newId('delivery')));

  const issue = async () => {
    if (busy) return;
    const lines = deliveryLines(
      asked.map((a) => (a.trim() === '' ? 0 : Number(a.replace(',', '.')))),
      left,
    );
    if (!lines) {
      setError(t('journal.delivery.invalid'));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const issued = await issueNote({
        saleId: sale.id,
        lines,
        note: note.trim(),
        driver: driver.trim() !== '' ? driver.trim() : null,
        vehicle: vehicle.trim() !== '' ? vehicle.trim() : null,
      });
      onIssued(issued);
    } catch (failure) {
      setError(failureMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <TillDialog title={t('journal.delivery.title', { ticket: sale.id.slice(-6) })} onClose={onClose} testId="delivery-dialog" wide>
      <p className="muted">{t('journal.delivery.hint')}</p>
      <ul>
        {sale.items.map((item, i) => (
          <li key={`${item.id}-${i}`} data-testid="delivery-line">
            <label>
              {item.name} · {t('journal.delivery.left', { count: formats.quantity(left[i]) })}{' '}
              <input
                inputMode="decimal"
                size={6}
                value={asked[i]}
                onChange={(e) => setAsked((a) => a.map((v, at) => (at === i ? e.target.value : v)))}
              />
            </label>
          </li>
        ))}
      </ul>
      <label>
        {t('journal.delivery.driver')}
        <input value={driver} maxLength={DRIVER_CHARS} onChange={(e) => setDriver(e.target.value)} />
      </label>
      <label>
        {t('journal.delivery.vehicle')}
        <input value={vehicle} maxLength={VEHICLE_CHARS} placeholder={t('journal.delivery.plate')} onChange={(e) => setVehicle(e.target.value)} />
      </label>
      <label>
        {t('journal.delivery.note')}
        <textarea value={note} maxLength={DELIVERY_NOTE_BYTES} onChange={(e) => setNote(withinUtf8Bytes(e.target.value, DELIVERY_NOTE_BYTES))} />
      </label>
      {error && (
        <p className="destructive" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('common.cancel')}
        </button>
        <button type="button" className="primary" disabled={busy} onClick={() => void issue()}>
          {t('journal.delivery.issue')}
        </button>
      </div>
    </TillDialog>
  );
}
