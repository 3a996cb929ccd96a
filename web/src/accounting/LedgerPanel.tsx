// "Grand livre": the trial balance and the journal entries of a date range,
// derived by the core from the business events; a manager may post a
// manual entry, and the whole ledger exports as a workbook.
import { useEffect, useMemo, useRef, useState } from 'react';
import { saveWorkbook } from '../data/xlsx';
import { useCachedValue } from '../data/use_cached';
import { localToday, monthStart } from '../books/dates';
import { DateField, PanelHead, useBooksToasts, useMoney, useRights } from '../books/ui';
import { WindowedRows } from '../books/WindowedRows';
import { formatBusinessDate } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { BOOKS_DOMAINS, accountsValue, ledgerValue, manualJournalOfOpening } from './ledger_data';
import {
  accountName,
  journalReference,
  ledgerWorkbook,
  manualReady,
  manualTotals,
  newManualDraft,
  setLineAmount,
  sourceName,
  type GlAccount,
  type Journal,
  type ManualDraft,
} from './ledger_rules';
import { useWords } from './words';

const ROW = 36;

type Row = { kind: 'journal'; journal: Journal; open: boolean } | { kind: 'line'; journal: Journal; index: number };

export default function LedgerPanel() {
  const { t, language } = useT();
  const w = useWords();
  const money = useMoney();
  const rights = useRights();
  const toasts = useBooksToasts();
  const today = localToday();
  const [from, setFrom] = useState(monthStart(today));
  const [to, setTo] = useState(today);
  const [range, setRange] = useState({ from: monthStart(today), to: today });
  const ledger = ledgerValue(range.from, range.to);
  const report = useCachedValue(ledger, BOOKS_DOMAINS);
  const chart = accountsValue();
  const accounts = useCachedValue(chart, BOOKS_DOMAINS);
  const [unfolded, setUnfolded] = useState<ReadonlySet<string>>(new Set());
  const [draft, setDraft] = useState<ManualDraft | null>(null);
  const [posting, setPosting] = useState(false);

  useEffect(() => {
    if (report.error !== undefined) toasts.refused(t('gl.unavailable'), report.error);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [report.error]);

  const compute = () => {
    void chart.refresh();
    if (from === range.from && to === range.to) void ledger.refresh();
    else setRange({ from, to });
    setUnfolded(new Set());
  };
  const data = report.data;
  const rows = useMemo<Row[]>(() => {
    const out: Row[] = [];
    for (const journal of data?.journals ?? []) {
      const open = unfolded.has(journal.id);
      out.push({ kind: 'journal', journal, open });
      if (open) journal.lines.forEach((_, index) => out.push({ kind: 'line', journal, index }));
    }
    return out;
  }, [data, unfolded]);
  const toggle = (id: string) =>
    setUnfolded((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const exportBook = async () => {
    if (!data) return;
    try {
      toasts.saved(await saveWorkbook(`grand_livre_${data.startDate}_${data.endDate}.xlsx`, ledgerWorkbook(data, w), { currency: money.currency }));
    } catch (failure) {
      toasts.exportFailed(failure);
    }
  };

  // One journal per opening of the form, however often it is sent.
  const writer = useRef<ReturnType<typeof manualJournalOfOpening> | null>(null);
  const opened = draft !== null;
  useEffect(() => {
    writer.current = opened ? manualJournalOfOpening() : null;
  }, [opened]);
  const post = async () => {
    if (!draft || posting || !manualReady(draft)) return;
    setPosting(true);
    try {
      writer.current ??= manualJournalOfOpening();
      await writer.current(draft);
      setDraft(null);
      toasts.ok(t('gl.manual.done'), t('gl.manual.doneText'));
    } catch (failure) {
      toasts.refused(t('gl.manual.refused'), failure);
    } finally {
      setPosting(false);
    }
  };

  const reading = report.loading;
  return (
    <div className="books-panel" data-tour="gl.panel" data-testid="ledger-panel">
      <PanelHead title={t('gl.title')} subtitle={t('gl.subtitle')}>
        {rights.manager && (
          <button type="button" data-tour="gl.manual" aria-expanded={draft !== null} onClick={() => setDraft((d) => (d ? null : newManualDraft(today)))}>
            {t('gl.manual')}
          </button>
        )}
        <button type="button" disabled={!data} onClick={() => void exportBook()}>
          {t('books.exportExcel')}
        </button>
      </PanelHead>
      <div className="books-bar" data-tour="gl.range">
        <DateField label={t('books.from')} value={from} onChange={setFrom} />
        <DateField label={t('books.to')} value={to} onChange={setTo} />
        <button type="button" className="primary" disabled={reading || to < from || !from || !to} onClick={compute}>
          {t('books.compute')}
        </button>
        {data && (
          <span className={data.balanced ? 'tone-success' : 'tone-destructive'} data-tour="gl.balanced" data-testid="gl-balanced">
            {t(data.balanced ? 'gl.balanced' : 'gl.unbalanced')} · {money.amount(data.totalDebit)}
          </span>
        )}
      </div>
      {draft && (
        <ManualForm draft={draft} accounts={accounts.data} busy={posting} onChange={setDraft} onPost={() => void post()} />
      )}
      <section data-tour="gl.trial">
        <h3>{t('gl.trial')}</h3>
        <table className="books-table" data-testid="gl-trial">
          <thead>
            <tr>
              <th>{t('gl.account')}</th>
              <th className="num">{t('gl.debit')}</th>
              <th className="num">{t('gl.credit')}</th>
              <th className="num">{t('gl.balance')}</th>
            </tr>
          </thead>
          <tbody>
            {(data?.trialBalance ?? []).map((r) => (
              <tr key={r.accountCode}>
                <td>
                  <strong>{r.accountCode}</strong>
                  <div className="muted small">{accountName(r.accountCode, r.accountName, w)}</div>
                </td>
                <td className="num">{money.plain(r.debit)}</td>
                <td className="num">{money.plain(r.credit)}</td>
                <td className="num">{money.plain(r.balance)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
      <section data-tour="gl.journal">
        <h3>{t('gl.journal', { count: data?.journals.length ?? 0 })}</h3>
        {data && data.journals.length === 0 ? (
          <p className="muted">{t('gl.noEntry')}</p>
        ) : (
          <WindowedRows
            count={rows.length}
            rowHeight={ROW}
            maxHeight={ROW * 14}
            testId="gl-journal"
            row={(i) => {
              const r = rows[i];
              if (r.kind === 'journal') {
                const j = r.journal;
                return (
                  <div
                    className="books-row clickable journal-row"
                    role="button"
                    tabIndex={0}
                    aria-expanded={r.open}
                    data-testid="gl-entry"
                    onClick={() => toggle(j.id)}
                    onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && (e.preventDefault(), toggle(j.id))}
                  >
                    <span>{formatBusinessDate(j.postingDate, language)}</span>
                    <span className="mono">{journalReference(j)}</span>
                    <span>
                      {j.description} <span className="muted small" data-testid="gl-entry-kind">· {sourceName(j.sourceKind, w)}</span>
                    </span>
                    <span className="muted">{j.actorName}</span>
                  </div>
                );
              }
              const l = r.journal.lines[r.index];
              return (
                <div className="books-row sub journal-line" data-testid="gl-entry-line">
                  <span>
                    {l.accountCode} — {accountName(l.accountCode, l.accountName, w)}
                  </span>
                  <span>{l.label}</span>
                  <span className="num">{l.debit > 0 ? `D ${money.plain(l.debit)}` : `C ${money.plain(l.credit)}`}</span>
                </div>
              );
            }}
          />
        )}
      </section>
    </div>
  );
}

function ManualForm({ draft, accounts, busy, onChange, onPost }: { draft: ManualDraft; accounts: GlAccount[]; busy: boolean; onChange: (d: ManualDraft) => void; onPost: () => void }) {
  const { t } = useT();
  const w = useWords();
  const money = useMoney();
  const totals = manualTotals(draft);
  const setLine = (i: number, line: ManualDraft['lines'][number]) => onChange({ ...draft, lines: draft.lines.map((l, k) => (k === i ? line : l)) });
  const choices = accounts.length > 0 ? accounts : [{ code: '101000', name: '' }];
  return (
    <section className="books-note manual-form" data-tour="gl.manual-form" data-testid="gl-manual-form">
      <div className="books-bar">
        <DateField label={t('gl.xlsx.date')} value={draft.postingDate} onChange={(postingDate) => onChange({ ...draft, postingDate })} />
        <label className="books-field">
          <span>{t('gl.xlsx.reference')}</span>
          <input value={draft.reference} onChange={(e) => onChange({ ...draft, reference: e.target.value })} />
        </label>
        <label className="books-field grow">
          <span>{t('gl.manual.description')}</span>
          <input value={draft.description} onChange={(e) => onChange({ ...draft, description: e.target.value })} />
        </label>
      </div>
      <table className="books-table">
        <tbody>
          {draft.lines.map((l, i) => (
            <tr key={i} data-testid="gl-manual-line">
              <td>
                <select aria-label={t('gl.account')} value={l.accountCode} onChange={(e) => setLine(i, { ...l, accountCode: e.target.value })}>
                  {choices.map((a) => (
                    <option key={a.code} value={a.code}>
                      {a.code} — {accountName(a.code, a.name, w)}
                    </option>
                  ))}
                </select>
              </td>
              <td>
                <input aria-label={t('gl.manual.lineLabel')} placeholder={t('gl.manual.lineLabel')} value={l.label} onChange={(e) => setLine(i, { ...l, label: e.target.value })} />
              </td>
              <td>
                <input aria-label={t('gl.debit')} placeholder={t('gl.debit')} inputMode="decimal" value={l.debit} onChange={(e) => setLine(i, setLineAmount(l, 'debit', e.target.value))} />
              </td>
              <td>
                <input aria-label={t('gl.credit')} placeholder={t('gl.credit')} inputMode="decimal" value={l.credit} onChange={(e) => setLine(i, setLineAmount(l, 'credit', e.target.value))} />
              </td>
              <td>
                <button type="button" aria-label={t('gl.manual.remove')} disabled={draft.lines.length <= 2} onClick={() => onChange({ ...draft, lines: draft.lines.filter((_, k) => k !== i) })}>
                  ×
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <div className="books-bar">
        <button type="button" onClick={() => onChange({ ...draft, lines: [...draft.lines, { accountCode: choices[0].code, label: '', debit: '', credit: '' }] })}>
          {t('gl.manual.addLine')}
        </button>
        <span data-testid="gl-manual-totals">
          {t('gl.debit')} {money.plain(totals.debit)} · {t('gl.credit')} {money.plain(totals.credit)}
        </span>
        <button type="button" className="primary" disabled={busy || !manualReady(draft)} onClick={onPost}>
          {t('gl.manual.post')}
        </button>
      </div>
    </section>
  );
}
