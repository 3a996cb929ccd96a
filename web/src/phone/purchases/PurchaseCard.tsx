// A purchase's card ("Achat"): its supplier, date and number, who entered
// it, its lines, what was paid and is left (late after the payment terms),
// its attachments and versions, and paying, correcting or returning it. A
// phone linked to a PC pays, corrects, returns and attaches files on the PC.
import { useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import type { Contact } from '../../contacts/contact_rules';
import { callCore } from '../../data/commands';
import { callCoreOnce } from '../../data/write_once';
import { logEntry } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { dueState, owedOf } from '../../purchases/purchase_rules';
import { useMoney } from '../../shell/money';
import { useToast } from '../../shell/Toasts';
import { localDay } from '../../stock/stock_rules';
import { dayText } from '../kit/dates';
import { useLinked, ON_PC_KEY } from '../kit/linked';
import { Amount, LoadFailed, PhonePage, Row, Whole, useLoaded } from '../kit/ui';
import { PaySupplierSheet } from '../contacts/MoneySheets';
import { loadPurchaseList, loadSuppliers } from './purchase_data';

const MAX_FILE = 8 * 1024 * 1024;

interface Attachment {
  id: string;
  fileName: string;
  byteSize: number;
}

interface Version {
  id: string;
  version: number;
  changedBy: string;
  changedAt: string;
}

export default function PurchaseCard() {
  const { id = '' } = useParams();
  const { t, language } = useT();
  const { money } = useMoney();
  const navigate = useNavigate();
  const toast = useToast();
  const linked = useLinked();
  const [round, setRound] = useState(0);
  const [paying, setPaying] = useState<Contact | undefined>();
  const purchases = useLoaded(loadPurchaseList, [round], 'the purchases');
  const files = useLoaded(async () => (await callCore<Attachment[]>('purchase_attachments_list', { purchaseId: id })) ?? [], [id, round], 'the attachments');
  const versions = useLoaded(async () => (await callCore<Version[]>('purchase_versions_list', { purchaseId: id })) ?? [], [id, round], 'the versions');
  const p = purchases.data?.find((x) => x.id === id);
  if (!p) return <PhonePage title={t('pbuy.card')} parent="/m/plus/achats">{purchases.failed ? <LoadFailed onRetry={purchases.reload} /> : null}</PhonePage>;
  const owed = owedOf(p);
  const late = dueState(p, localDay(new Date())) === 'overdue';
  const onPc = (key: string, then: () => void) => () => (linked ? toast({ title: t(key), variant: 'destructive' }) : then());

  const attach = async (file: File | undefined) => {
    if (!file) return;
    // A linked phone's purchases are the PC's: a file filed here would stay
    // in this phone's copy, which sends no attachment to the PC and gives way
    // to the next copy.
    if (linked) {
      toast({ title: t(ON_PC_KEY), variant: 'destructive' });
      return;
    }
    if (file.size > MAX_FILE) {
      toast({ title: t('pbuy.file.tooBig'), variant: 'destructive' });
      return;
    }
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      await callCoreOnce('purchase_attachment_add', { purchaseId: p.id, fileName: file.name, mimeType: file.type || 'application/octet-stream', content: Array.from(bytes) }, JSON.stringify([p.id, file.name, file.size, file.lastModified]));
      setRound((n) => n + 1);
    } catch (e) {
      logEntry('warn', '[phone] attaching a file failed', { error: String(e) });
      toast({ title: t('pbuy.file.failed'), variant: 'destructive' });
    }
  };
  const pay = async () => {
    const s = (await loadSuppliers()).find((c) => c.id === p.supplier_id);
    if (s) setPaying(s);
  };

  return (
    <PhonePage title={t('pbuy.card')} parent="/m/plus/achats" testId="purchase-card">
      <div className="phone-card">
        <Row label={t('reading.supplier')}>{p.supplier_name || t('pbuy.noSupplier')}</Row>
        <Row label={t('pbuy.date')}>{dayText(p.document_date || p.created_at, language)}</Row>
        {p.terms?.invoice_number && <Row label={t('reading.number')}><Whole>{p.terms.invoice_number}</Whole></Row>}
        <Row label={t('pbuy.enteredBy')}>{p.user_name}</Row>
      </div>
      <ul className="ps-list" data-testid="purchase-lines">
        {p.items.map((i, k) => (
          <li key={k} className="phone-card">
            <Row label={i.name}>
              <Amount value={i.total} />
            </Row>
            <small className="muted">
              <Whole>{`${i.quantity} × ${money(i.unit_cost)}`}</Whole>
              {i.expiry_date && <> · {t('pcat.batchExpiry', { date: dayText(i.expiry_date, language) })}</>}
            </small>
          </li>
        ))}
      </ul>
      <div className="phone-card" data-testid="purchase-money">
        <Row label={t('pbuy.total')}>
          <Amount value={p.total} />
        </Row>
        <Row label={t('pbuy.alreadyPaid')}>
          <Amount value={Math.max(0, p.total - owed)} />
        </Row>
        <Row label={t('pbuy.leftToPay')}>
          <Amount value={owed} />
          {late && <small className="ps-state-out"> {t('pbuy.late')}</small>}
        </Row>
      </div>
      <section>
        <h2>{t('pbuy.files')}</h2>
        <ul className="ps-list">
          {(files.data ?? []).map((f) => (
            <li key={f.id} className="ps-row">
              <span>{f.fileName}</span>
              <strong>
                <Whole>{`${Math.max(1, Math.round(f.byteSize / 1024))} Ko`}</Whole>
              </strong>
            </li>
          ))}
        </ul>
        <label className="button">
          {t('pbuy.file.add')}
          <input type="file" accept="image/*,application/pdf" hidden onChange={(e) => void attach(e.target.files?.[0])} />
        </label>
      </section>
      {(versions.data ?? []).length > 0 && (
        <section>
          <h2>{t('pbuy.versions')}</h2>
          <ul className="ps-list">
            {(versions.data ?? []).map((v) => (
              <li key={v.id} className="ps-row">
                <span>{t('pbuy.version', { n: v.version })}</span>
                <strong>
                  {v.changedBy} · {dayText(v.changedAt, language)}
                </strong>
              </li>
            ))}
          </ul>
        </section>
      )}
      <div className="ps-actions">
        {owed > 0.005 && p.supplier_id && (
          <button type="button" className="primary" onClick={onPc(ON_PC_KEY, () => void pay())}>
            {t('pcon.pay')}
          </button>
        )}
        <button type="button" onClick={onPc('pbuy.linked.correct', () => navigate(`/m/plus/achats/${encodeURIComponent(p.id)}/corriger`))}>
          {t('pbuy.correct')}
        </button>
        <button type="button" onClick={onPc('pbuy.linked.return', () => navigate(`/m/plus/achats/${encodeURIComponent(p.id)}/retour`))}>
          {t('pbuy.return')}
        </button>
      </div>
      {paying && <PaySupplierSheet contact={paying} onClose={() => setPaying(undefined)} onDone={() => setRound((n) => n + 1)} />}
    </PhonePage>
  );
}
