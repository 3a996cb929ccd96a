// "Commandes fournisseurs": the orders under way and the others, an order's
// card with what was ordered, received and is left, its approval, sending
// and cancelling (the core lets only a manager do them), its reception, and
// the order shared by WhatsApp or printed without its prices. A phone
// linked to a PC orders on the PC.
import { useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import { openLink } from '../../data/open_link';
import { escapeHtml } from '../../data/html';
import { printHtmlOnPhone } from '../native';
import { useT } from '../../i18n/LanguageProvider';
import type { PurchaseOrder } from '../../purchases/purchase_data';
import { useQuestions } from '../../shell/QuestionDialog';
import { useToast } from '../../shell/Toasts';
import { useCatalogue } from '../../products/use_catalogue';
import { dayText } from '../kit/dates';
import { useLinked, ON_PC_KEY } from '../kit/linked';
import { useShopName } from '../kit/shop';
import { Chips, LoadFailed, PhonePage, Row, Whole, useLoaded } from '../kit/ui';
import { whatsappLink } from '../contacts/contact_phone_rules';
import { loadOrders } from './purchase_data';
import { orderLineText } from './purchase_phone_rules';

const OPEN = new Set(['draft', 'approved', 'sent', 'partial']);
const left = (o: PurchaseOrder) => o.lines.reduce((s, l) => s + Math.max(0, l.remainingQuantity), 0);

/** The core's refusals of an order, in the phone's words. */
function orderRefusal(message: string): string {
  if (/Seul un responsable/.test(message)) return 'pbuy.ord.onlyManager';
  if (/approuvée ne peut plus être modifiée/.test(message)) return 'pbuy.ord.approved';
  if (/motif d'annulation/.test(message)) return 'pbuy.ord.reason';
  if (/^Transition receive/.test(message)) return 'pbuy.ord.notOpen';
  return 'pbuy.ord.failed';
}

export default function OrdersPage() {
  const { t, formats, language } = useT();
  const navigate = useNavigate();
  const linked = useLinked();
  const [chip, setChip] = useState<'open' | 'others'>('open');
  const orders = useLoaded(loadOrders, [], 'the orders');
  if (linked) return <PhonePage title={t('phone.more.orders')} parent="/m/plus"><p className="ps-note">{t(ON_PC_KEY)}</p></PhonePage>;
  const shown = (orders.data ?? []).filter((o) => OPEN.has(o.status) === (chip === 'open')).sort((a, b) => (a.orderDate < b.orderDate ? 1 : -1));
  return (
    <PhonePage
      title={t('phone.more.orders')}
      parent="/m/plus"
      testId="orders-page"
      actions={
        <button type="button" className="primary" onClick={() => navigate('/m/plus/achats/nouveau?mode=commande')}>
          {t('pbuy.newOrder')}
        </button>
      }
    >
      {orders.failed && <LoadFailed onRetry={orders.reload} />}
      <Chips label={t('pcat.filters')} value={chip} onChange={setChip} chips={[{ key: 'open', label: t('pbuy.ord.open') }, { key: 'others', label: t('pbuy.ord.others') }]} />
      {orders.data && shown.length === 0 && <p className="ps-empty">{t('pbuy.ord.none')}</p>}
      <ul className="ps-list" data-testid="order-rows">
        {shown.map((o) => (
          <li key={o.id}>
            <button type="button" onClick={() => navigate(`/m/plus/commandes/${encodeURIComponent(o.id)}`)}>
              <strong>
                <Whole>{o.number}</Whole> · {o.supplierName}
              </strong>
              <span className="ps-side">
                <small>{t(`pbuy.ord.status.${o.status}`)}</small>
              </span>
              <small>
                {dayText(o.orderDate, language)} · {t('pbuy.ord.left', { n: formats.quantity(left(o)) })}
              </small>
            </button>
          </li>
        ))}
      </ul>
    </PhonePage>
  );
}

export function OrderCard() {
  const { id = '' } = useParams();
  const { t, formats, language } = useT();
  const navigate = useNavigate();
  const toast = useToast();
  const questions = useQuestions();
  const shop = useShopName();
  const { products } = useCatalogue();
  const [round, setRound] = useState(0);
  const orders = useLoaded(loadOrders, [round], 'the orders');
  const o = orders.data?.find((x) => x.id === id);
  if (!o) return <PhonePage title={t('phone.more.orders')} parent="/m/plus/commandes">{orders.failed ? <LoadFailed onRetry={orders.reload} /> : null}</PhonePage>;

  const act = async (action: 'approve' | 'send' | 'cancel') => {
    let reason: string | undefined;
    if (action === 'cancel') {
      if (!(await questions.confirm({ title: t('pbuy.ord.cancelAsk', { number: o.number }), description: t('pbuy.ord.cancelText'), confirmLabel: t('pbuy.ord.cancel'), destructive: true }))) return;
      reason = await questions.text({ title: t('pbuy.ord.reasonAsk'), minLength: 1 });
      if (reason === undefined) return;
      if (reason.trim() === '') return toast({ title: t('pbuy.ord.reason'), variant: 'destructive' });
    }
    try {
      await callCore('purchase_order_transition', reason === undefined ? { id: o.id, action } : { id: o.id, action, reason });
      setRound((n) => n + 1);
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      logEntry('warn', '[phone] an order change was refused', { error: message });
      toast({ title: t(orderRefusal(message)), variant: 'destructive' });
    }
  };
  const perCase = (pid: string) => products.find((p) => p.id === pid)?.packSize ?? 1;
  const message = () => {
    const words = { cases: (n: number, per: number) => t('pbuy.ord.cases', { n, per }), pieces: (n: number) => t('pbuy.ord.pieces', { n: formats.quantity(n) }) };
    return [
      t('pbuy.ord.title', { number: o.number, shop }),
      ...o.lines.map((l) => `${l.productName} : ${orderLineText(l.orderedQuantity, perCase(l.productId), words)}`),
      ...(o.expectedDate ? [t('pbuy.ord.delivery', { date: dayText(o.expectedDate, language) })] : []),
    ];
  };

  return (
    <PhonePage title={`${t('pbuy.ord.card')} ${o.number}`} parent="/m/plus/commandes" testId="order-card">
      <div className="phone-card">
        <Row label={t('reading.supplier')}>{o.supplierName}</Row>
        <Row label={t('pbuy.date')}>{dayText(o.orderDate, language)}</Row>
        <Row label={t('pbuy.ord.state')}>{t(`pbuy.ord.status.${o.status}`)}</Row>
        {o.note && <Row label={t('pbuy.ord.preparedBy')}>{o.note}</Row>}
      </div>
      <ul className="ps-list">
        {o.lines.map((l) => (
          <li key={l.productId} className="phone-card">
            <strong>{l.productName}</strong>
            <small>
              {t('pbuy.ord.line', { ordered: formats.quantity(l.orderedQuantity), received: formats.quantity(l.receivedQuantity ?? l.orderedQuantity - l.remainingQuantity), left: formats.quantity(l.remainingQuantity) })}
            </small>
          </li>
        ))}
      </ul>
      <p className="muted">{t('pbuy.ord.managerHint')}</p>
      <div className="ps-actions">
        {o.status === 'draft' && (
          <>
            <button type="button" className="primary" onClick={() => void act('approve')}>
              {t('pbuy.ord.approve')}
            </button>
            <button type="button" onClick={() => navigate(`/m/plus/achats/nouveau?mode=commande&modifier=${encodeURIComponent(o.id)}`)}>
              {t('pbuy.ord.edit')}
            </button>
          </>
        )}
        {o.status === 'approved' && (
          <button type="button" onClick={() => void act('send')}>
            {t('pbuy.ord.send')}
          </button>
        )}
        {(o.status === 'approved' || o.status === 'sent' || o.status === 'partial') && (
          <button type="button" className="primary" onClick={() => navigate(`/m/plus/achats/nouveau?commande=${encodeURIComponent(o.id)}`)}>
            {t('pbuy.ord.receive')}
          </button>
        )}
        {o.status === 'draft' && <p className="muted">{t('pbuy.ord.receiveNeedsApproval')}</p>}
        {OPEN.has(o.status) && (
          <button type="button" className="destructive" onClick={() => void act('cancel')}>
            {t('pbuy.ord.cancel')}
          </button>
        )}
        <button type="button" onClick={() => void openLink(whatsappLink('', message().join('\n')))}>
          WhatsApp
        </button>
        <button type="button" onClick={() => void printHtmlOnPhone('commande', `<pre>${message().map(escapeHtml).join('\n')}</pre>`)}>
          {t('pbuy.ord.print')}
        </button>
      </div>
    </PhonePage>
  );
}
