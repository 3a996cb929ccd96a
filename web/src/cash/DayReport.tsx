// What both closings show of a day's drawers and print of the day: each
// register's count and variance (as the closure sealed them once the day is
// closed, else as the draft reads them), and the report button, "Rapport X"
// while the day is open and its sealed "Rapport définitif" once closed.
import { printHtml } from '../data/html';
import { formatDate, formatDateTime } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useMoney } from '../till/TillDialog';
import { closingFigures, countStatus, type DaySummary, type DraftState } from './treasury_rules';
import { xReportHtml } from './x_report';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import { shopNameOf } from '../shell/store_profile';

/** The final closure of a day, as `closure_get` answers it. */
export interface ClosureRecord {
  closedAt: string;
  note: string;
  /** `countedAssumed`: nobody counted that drawer; its `counted` is the expected cash the closure took instead. */
  registers: { registerId: string; counted: number; variance: number; verified?: boolean; countedAssumed?: boolean }[];
}

export interface CountLine {
  registerId: string;
  name: string;
  counted: number | null;
  variance: number | null;
  /** Nobody counted the drawer: it reads as uncounted, never with the expected cash for a count. */
  uncounted?: boolean;
}

const amount = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** Each register's count and variance: the sealed ones once closed, else the draft's; a drawer nobody counted has neither. */
export function dayCounts(closure: ClosureRecord | null | undefined, registers: DraftState['registers']): CountLine[] {
  if (closure) {
    return closure.registers.map((r) => ({
      registerId: r.registerId,
      name: registers.find((x) => x.registerId === r.registerId)?.registerName ?? r.registerId,
      counted: r.countedAssumed ? null : amount(r.counted),
      variance: r.countedAssumed ? null : amount(r.variance),
      uncounted: r.countedAssumed === true,
    }));
  }
  return registers.map((r) => ({
    registerId: r.registerId,
    name: r.registerName,
    counted: r.countedAssumed ? null : amount(r.counted),
    variance: r.countedAssumed ? null : amount(r.variance),
    uncounted: r.countedAssumed === true,
  }));
}

/** "Comptage : Enregistré" and each register's "Comptage {amount} · Écart {amount}". */
export function DayCounts({ draft, closure }: { draft: DraftState | null; closure: ClosureRecord | null }) {
  const { t } = useT();
  const { money } = useMoney();
  const shown = (v: number | null) => (v === null ? '—' : money(v));
  const count = (c: CountLine) => (c.uncounted ? t('treasury.light.uncounted') : shown(c.counted));
  const lines = dayCounts(closure, draft?.registers ?? []);
  return (
    <>
      <p>
        {t('treasury.light.countStatus')} : <strong data-testid="closing-count-status">{t(`treasury.light.count.${countStatus(draft, closure)}`)}</strong>
      </p>
      <ul data-testid="closing-counts">
        {lines.map((c) => (
          <li key={c.registerId}>
            {c.name} · {t('treasury.light.countStatus')} <strong>{count(c)}</strong> · {t('treasury.light.variance')} <strong>{shown(c.variance)}</strong>
          </li>
        ))}
      </ul>
    </>
  );
}

/**
 * The day's report, printed through the system dialog: its nine figures and
 * each register's count; provisional while the day is open, final (with the
 * time of the closure) once it is closed.
 */
export function DayReportButton({
  date,
  summary,
  draft,
  closure,
  closed,
  openNames,
}: {
  date: string;
  summary: DaySummary | null;
  draft: DraftState | null;
  closure: ClosureRecord | null;
  closed: boolean;
  /** The cashiers of the sessions still open. */
  openNames: readonly string[];
}) {
  const { t, language } = useT();
  const { money } = useMoney();
  const { profile } = useStoreProfile();
  // Headed with the shop's name, as every printed document of the shop.
  const shop = shopNameOf(profile.legalIdentity);
  const shown = (v: number | null) => (v === null ? '—' : money(v));
  const registers = draft?.registers ?? [];
  const label = closed ? t('treasury.light.final') : t('treasury.x.title');

  const print = () => {
    const d = new Date(`${date}T12:00:00`);
    const fullDate = Number.isNaN(d.getTime()) ? date : formatDate(d, language, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
    const title = `${label} · ${registers.length === 1 ? registers[0].registerName : t('treasury.x.tills', { count: registers.length })}`;
    const services = openNames.length > 0 ? openNames.join(', ') : t('treasury.x.noService');
    const now = formatDateTime(new Date(), language);
    const counts = dayCounts(closure, registers).flatMap((c) => [
      { label: `${c.name} · ${t('treasury.light.countStatus')}`, value: c.uncounted ? t('treasury.light.uncounted') : shown(c.counted) },
      { label: `${c.name} · ${t('treasury.light.variance')}`, value: shown(c.variance) },
    ]);
    printHtml(
      xReportHtml({
        heading: shop,
        subtitle: t('treasury.x.subtitle'),
        title,
        date: fullDate,
        note: t(closed ? 'treasury.x.noteFinal' : 'treasury.x.note'),
        figures: [...closingFigures(summary).map((f) => ({ label: t(f.key), value: shown(f.value) })), ...counts],
        footer:
          closed && closure
            ? t('treasury.x.footerFinal', { closed: formatDateTime(new Date(closure.closedAt), language), date: now })
            : t('treasury.x.footer', { services, date: now }),
        lang: language,
        rtl: language === 'ar',
      }),
    );
  };

  return (
    <div className="dialog-buttons">
      <button type="button" data-testid="x-report" onClick={print}>
        {label}
      </button>
    </div>
  );
}
