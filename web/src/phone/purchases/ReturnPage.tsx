// "Retourner au fournisseur": what this purchase still lets go back, line by
// line, with a reason and an optional refund, sent once under its request
// id. A phone linked to a PC returns on the PC.
import { useEffect, useMemo, useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import { logEntry } from '../../data/log';
import { newId } from '../../data/new_id';
import { oneWritePerOpening } from '../../data/write_once';
import { useT } from '../../i18n/LanguageProvider';
import { useCatalogue } from '../../products/use_catalogue';
import { DRAFT_STORE } from '../../purchases/purchase_data';
import type { PurchaseDraft } from '../../purchases/purchase_rules';
import { returnDraftOf, returnLimits, returnPayload, returnValue, sessionRefusal } from '../../purchases/purchase_sessions';
import { useMoney } from '../../shell/money';
import { useToast } from '../../shell/Toasts';
import { useUserStore } from '../../signin/UserStoreProvider';
import { localDay } from '../../stock/stock_rules';
import { catalogueCache } from '../../products/catalogue_cache';
import { readQuantity } from '../catalogue/catalogue_rules';
import { useLinked } from '../kit/linked';
import { Amount, Field, PhonePage, Row, useLoaded } from '../kit/ui';
import { loadPurchaseList } from './purchase_data';

/** The core's refusals of a return, in the phone's words. */
function refusalKey(message: string): string | undefined {
  if (/reliquat retournable/.test(message)) return 'pbuy.ret.beyond';
  if (/stock restant de cette réception/.test(message)) return 'pbuy.ret.sold';
  if (/période de TVA|periode de TVA|vat/i.test(message)) return 'pbuy.ret.vat';
  return undefined;
}

export default function ReturnPage() {
  const { id = '' } = useParams();
  const { t, formats } = useT();
  const { money } = useMoney();
  const navigate = useNavigate();
  const toast = useToast();
  const store = useUserStore();
  const linked = useLinked();
  const { products } = useCatalogue();
  const purchases = useLoaded(loadPurchaseList, [], 'the purchases');
  const p = purchases.data?.find((x) => x.id === id);
  const [draft, setDraft] = useState<PurchaseDraft | null>(null);
  const [texts, setTexts] = useState<string[]>([]);
  const [refund, setRefund] = useState('');
  const [reason, setReason] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  // One return per opening of the page, whatever is edited between tries.
  const [sendReturn] = useState(() => oneWritePerOpening('purchase_return_create', newId('return')));
  const stockOf = (pid: string) => products.find((x) => x.id === pid)?.stock ?? 0;
  const limits = useMemo(() => (p ? returnLimits(p, stockOf) : []), [p, products]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (p && !draft) {
      setDraft(returnDraftOf(p, DRAFT_STORE, store.currentUser?.id ?? '', localDay(new Date())));
      setTexts(p.items.map(() => ''));
    }
  }, [p, draft, store.currentUser?.id]);
  const parent = `/m/plus/achats/${encodeURIComponent(id)}`;
  if (linked) return <PhonePage title={t('pbuy.return')} parent={parent}><p className="ps-note">{t('pbuy.linked.return')}</p></PhonePage>;
  if (!p || !draft) return <PhonePage title={t('pbuy.return')} parent={parent}>{null}</PhonePage>;
  if (limits.every((l) => l <= 0)) {
    return (
      <PhonePage title={t('pbuy.return')} parent={parent}>
        <div className="ps-empty">
          <strong>{t('pbuy.ret.nothing')}</strong>
          {t('pbuy.ret.nothingText')}
        </div>
      </PhonePage>
    );
  }

  const setQuantity = (i: number, text: string) => {
    const next = [...texts];
    next[i] = text;
    setTexts(next);
    setProblem(undefined);
  };
  const save = async () => {
    for (let i = 0; i < texts.length; i += 1) {
      if (texts[i].trim() !== '' && readQuantity(texts[i]) === undefined) return setProblem(t('pbuy.ret.notNumber', { name: p.items[i].name }));
      if ((readQuantity(texts[i]) ?? 0) > limits[i] + 1e-9) return setProblem(t('pbuy.ret.atMost', { name: p.items[i].name, n: formats.quantity(limits[i]) }));
    }
    const d: PurchaseDraft = {
      ...draft,
      note: reason.trim() || null,
      items: { ...draft.items, lines: draft.items.lines.map((l, i) => ({ ...l, quantity: readQuantity(texts[i]) ?? 0, looseUnits: readQuantity(texts[i]) ?? 0, cases: 0 })) },
    };
    const amount = readQuantity(refund) ?? 0;
    const refused = sessionRefusal('return', d, limits, amount);
    if (refused === 'empty') return setProblem(t('pbuy.ret.empty'));
    if (refused) return setProblem(t(refused === 'refund' ? 'pbuy.ret.refundTooMuch' : 'pbuy.ret.failed', { amount: money(returnValue(d)) }));
    if (amount > 0 && !p.supplier_id) return setProblem(t('pbuy.ret.needsSupplier'));
    setBusy(true);
    try {
      const actor = store.currentUser ? { id: store.currentUser.id, name: store.currentUser.name } : undefined;
      await sendReturn({ ...returnPayload(p, d, amount, 'transfer', actor) });
      void catalogueCache().reload();
      toast({ title: t('pbuy.ret.done') });
      navigate(parent, { replace: true });
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      logEntry('warn', '[phone] a supplier return failed', { error: message });
      const stock = /^(.+?): seulement ([\d.,]+) en stock/.exec(message);
      setProblem(stock ? t('pbuy.ret.stock', { name: stock[1], n: stock[2] }) : t(refusalKey(message) ?? 'pbuy.ret.failed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <PhonePage
      title={t('pbuy.return')}
      parent={parent}
      testId="return-page"
      footer={
        <>
          {problem && (
            <p className="ps-error" role="alert">
              {problem}
            </p>
          )}
          <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
            {t('pbuy.ret.save')}
          </button>
        </>
      }
    >
      <ul className="ps-list">
        {p.items.map((i, k) => (
          <li key={k} className="phone-card" role="group" aria-label={i.name}>
            <Row label={i.name}>{t('pbuy.ret.upTo', { n: formats.quantity(limits[k]) })}</Row>
            <Field label={t('pbuy.line.quantity')}>
              <input inputMode="decimal" value={texts[k] ?? ''} disabled={limits[k] <= 0} onChange={(e) => setQuantity(k, e.target.value)} />
            </Field>
            {limits[k] > 0 && (
              <button type="button" onClick={() => setQuantity(k, String(limits[k]))}>
                {t('pbuy.ret.all', { name: i.name })}
              </button>
            )}
          </li>
        ))}
      </ul>
      <Field label={t('pbuy.ret.reason')}>
        <input value={reason} onChange={(e) => setReason(e.target.value)} />
      </Field>
      {p.supplier_id && (
        <Field label={t('pbuy.ret.refund')}>
          <input inputMode="decimal" value={refund} onChange={(e) => setRefund(e.target.value)} />
        </Field>
      )}
      <Row label={t('pbuy.total')}>
        <Amount value={returnValue({ ...draft, items: { ...draft.items, lines: draft.items.lines.map((l, i) => ({ ...l, quantity: readQuantity(texts[i]) ?? 0, looseUnits: readQuantity(texts[i]) ?? 0, cases: 0 })) } })} />
      </Row>
    </PhonePage>
  );
}
