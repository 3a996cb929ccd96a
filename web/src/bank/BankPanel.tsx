// "Rapprochement bancaire": bank statements read from the bank's CSV file,
// checked against the period and the balances of the paper statement,
// stored, matched line by line with the ledger's bank entries (in parts when
// needed), with leftover bank charges booked as fees, and signed for good.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { FilePicker } from '../components/FilePicker';
import { ModalDialog } from '../components/ModalDialog';
import { callCore } from '../data/commands';
import { CENT } from '../books/amounts';
import { localToday, monthStart } from '../books/dates';
import { DateField, Figure, PanelHead, useBooksToasts, useMoney } from '../books/ui';
import { WindowedRows } from '../books/WindowedRows';
import { formatBusinessDate, formatBusinessRange, formatDateTime } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useQuestions } from '../shell/QuestionDialog';
import { subscribeLive } from '../data/live_relay';
import { CSV_MAX_BYTES, CsvRefused, parseStatement, type ParsedLine } from './bank_csv';
import {
  balanceOf,
  candidateReference,
  candidatesFor,
  importDraft,
  keepSelection,
  lineActions,
  matchAmount,
  previewCheck,
  type StatementLineView,
  type StatementView,
} from './bank_rules';
import './bank.css';

interface Preview {
  fileName: string;
  rawFile: string;
  lines: ParsedLine[];
}

const LINE_ROW = 64;

export default function BankPanel() {
  const { t, language } = useT();
  const money = useMoney();
  const toasts = useBooksToasts();
  const questions = useQuestions();
  const today = localToday();
  const [statements, setStatements] = useState<StatementView[]>([]);
  const [selectedId, setSelectedId] = useState<string | undefined>(undefined);
  const [from, setFrom] = useState(monthStart(today));
  const [to, setTo] = useState(today);
  const [opening, setOpening] = useState('0');
  const [closing, setClosing] = useState('0');
  const [preview, setPreview] = useState<Preview | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  const readList = useCallback(async (prefer?: string) => {
    try {
      const list = await callCore<StatementView[]>('bank_statements_list');
      const views = Array.isArray(list) ? list : [];
      setStatements(views);
      setSelectedId((current) => keepSelection(views, prefer ?? current)?.id);
    } catch (failure) {
      toasts.refused(t('bank.unavailable'), failure);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    void readList();
    return subscribeLive(['accounting', 'cash', 'other'], () => void readList());
  }, [readList]);

  /** One request at a time for the whole panel. */
  const run = async (work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  /** A write that answers the statement view: it is selected, then the list is read again. */
  const write = (name: string, args: Record<string, unknown>, refusedTitle: string) =>
    run(async () => {
      try {
        const view = await callCore<StatementView>(name, args);
        setStatements((list) => list.map((s) => (s.id === view.id ? view : s)));
        setSelectedId(view.id);
        await readList(view.id);
      } catch (failure) {
        toasts.refused(refusedTitle, failure);
      }
    });

  const pickFile = async (file: File | undefined) => {
    if (!file || busy) return;
    if (file.size > CSV_MAX_BYTES) {
      toasts.refused(t('bank.importRefused'), t('bank.tooBig'));
      return;
    }
    try {
      const rawFile = await file.text();
      setPreview({ fileName: file.name, rawFile, lines: parseStatement(rawFile) });
    } catch (failure) {
      toasts.refused(t('bank.importRefused'), failure instanceof CsvRefused ? failure.message : failure);
    }
  };

  const selected = statements.find((s) => s.id === selectedId);
  const remove = async (s: StatementView) => {
    const ok = await questions.confirm({ title: t('bank.remove.ask', { file: s.fileName }), description: t('bank.remove.text'), confirmLabel: t('bank.remove'), destructive: true });
    if (!ok) return;
    await run(async () => {
      try {
        await callCore('bank_statement_delete', { statementId: s.id });
        toasts.ok(t('bank.removed'));
        await readList();
      } catch (failure) {
        toasts.refused(t('bank.removeRefused'), failure);
      }
    });
  };

  return (
    <div className="books-panel bank" data-tour="bank.panel" data-testid="bank-panel">
      <PanelHead title={t('bank.title')} subtitle={t('bank.subtitle')} />
      <div className="books-bar" data-tour="bank.import">
        <PeriodFields from={from} to={to} opening={opening} closing={closing} setFrom={setFrom} setTo={setTo} setOpening={setOpening} setClosing={setClosing} />
        <FilePicker label={t('bank.importCsv')} accept=".csv,text/csv" disabled={busy} onFile={(f) => void pickFile(f)} />
      </div>
      <div className="bank-layout">
        <ul className="books-list bank-statements" data-tour="bank.statements" data-testid="bank-statements">
          {statements.length === 0 && <li className="muted">{t('bank.none')}</li>}
          {statements.map((s) => (
            <li key={s.id}>
              <button type="button" className={`bank-statement${s.id === selectedId ? ' active' : ''}`} aria-current={s.id === selectedId ? 'true' : undefined} onClick={() => setSelectedId(s.id)}>
                <span>
                  <strong>{formatBusinessDate(s.endDate, language)}</strong> · {s.fileName}
                </span>
                <span className={s.status === 'final' ? 'tone-success' : 'tone-warning'}>
                  {t(s.status === 'final' ? 'bank.status.final' : 'bank.status.open')} · {money.amount(s.closingBalance)}
                </span>
              </button>
            </li>
          ))}
        </ul>
        {!selected ? (
          <p className="muted">{t('bank.chooseOne')}</p>
        ) : (
          <StatementDetail
            statement={selected}
            busy={busy}
            onRemove={() => void remove(selected)}
            onMatch={(line, journalId, amount) => void write('bank_statement_match', { statementId: selected.id, lineId: line.id, journalId, amount }, t('bank.refused'))}
            onFee={(line) => void write('bank_statement_fee_post', { statementId: selected.id, lineId: line.id }, t('bank.refused'))}
            onSign={() => void write('bank_statement_finalize', { statementId: selected.id }, t('bank.refused'))}
          />
        )}
      </div>
      {preview && (
        <PreviewDialog
          preview={preview}
          busy={busy}
          period={{ from, to, opening, closing, setFrom, setTo, setOpening, setClosing }}
          onClose={() => !busy && setPreview(null)}
          onImport={(count) =>
            void run(async () => {
              try {
                const view = await callCore<StatementView>('bank_statement_import', {
                  draft: importDraft({ from, to, opening: balanceOf(opening) ?? 0, closing: balanceOf(closing) ?? 0, fileName: preview.fileName, rawFile: preview.rawFile, lines: preview.lines }),
                });
                setPreview(null);
                toasts.ok(t('bank.imported'), t('bank.importedText', { count: view.lines?.length ?? count, hash: (view.fileSha256 ?? '').slice(0, 12) }));
                setSelectedId(view.id);
                await readList(view.id);
              } catch (failure) {
                toasts.refused(t('bank.importRefused'), failure);
              }
            })
          }
        />
      )}
    </div>
  );
}

interface PeriodProps {
  from: string;
  to: string;
  opening: string;
  closing: string;
  setFrom: (v: string) => void;
  setTo: (v: string) => void;
  setOpening: (v: string) => void;
  setClosing: (v: string) => void;
}

function PeriodFields(p: PeriodProps) {
  const { t } = useT();
  return (
    <>
      <DateField label={t('books.from')} value={p.from} onChange={p.setFrom} />
      <DateField label={t('books.to')} value={p.to} onChange={p.setTo} />
      <label className="books-field">
        <span>{t('bank.opening')}</span>
        <input inputMode="decimal" value={p.opening} onChange={(e) => p.setOpening(e.target.value)} />
      </label>
      <label className="books-field">
        <span>{t('bank.closing')}</span>
        <input inputMode="decimal" value={p.closing} onChange={(e) => p.setClosing(e.target.value)} />
      </label>
    </>
  );
}

function StatementDetail({
  statement: s,
  busy,
  onRemove,
  onMatch,
  onFee,
  onSign,
}: {
  statement: StatementView;
  busy: boolean;
  onRemove: () => void;
  onMatch: (line: StatementLineView, journalId: string, amount: number) => void;
  onFee: (line: StatementLineView) => void;
  onSign: () => void;
}) {
  const { t, language } = useT();
  const money = useMoney();
  const open = s.status === 'open';
  const signedAt = s.finalizedAt ? new Date(s.finalizedAt) : null;
  return (
    <section className="bank-detail" data-testid="bank-detail">
      <header className="books-head">
        <div>
          <h3>{formatBusinessRange(s.startDate, s.endDate, language)}</h3>
          <p className="muted">{s.fileName}</p>
        </div>
        {open && (
          <button type="button" disabled={busy} onClick={onRemove}>
            {t('bank.remove')}
          </button>
        )}
      </header>
      <div className="books-figures" data-tour="bank.totals" data-testid="bank-totals">
        <Figure label={t('bank.fig.bank')} value={money.amount(s.closingBalance)} />
        <Figure label={t('bank.fig.books')} value={money.amount(s.bookClosingBalance)} />
        <Figure label={t('bank.fig.unmatched')} value={money.amount(s.unmatchedLedgerAmount)} />
        <Figure label={t('bank.fig.difference')} value={money.amount(s.difference)} tone={Math.abs(s.difference) < CENT ? 'success' : 'destructive'} />
      </div>
      <div className="books-row head bank-line-row">
        <span>{t('bank.col.operation')}</span>
        <span className="num">{t('bank.col.amount')}</span>
        <span className="num">{t('bank.col.left')}</span>
        <span>{t('bank.col.match')}</span>
      </div>
      <WindowedRows
        count={s.lines.length}
        rowHeight={LINE_ROW}
        maxHeight={LINE_ROW * 7}
        testId="bank-lines"
        className="bank-lines"
        row={(i) => {
          const line = s.lines[i];
          const actions = lineActions(s.status, line);
          return (
            <div className="books-row bank-line-row" data-testid="bank-line" data-tour={i === 0 ? 'bank.lines' : undefined}>
              <span>
                <span className="muted small">{formatBusinessDate(line.transactionDate, language)}</span>
                <div>
                  <strong>{line.reference}</strong> · {line.description}
                </div>
              </span>
              <span className="num">{money.plain(line.amount)}</span>
              <span className="num">{money.plain(line.remainingAmount)}</span>
              <span className="bank-actions">
                {actions.includes('done') && <span className="tone-success">{t('bank.matched')}</span>}
                {actions.includes('match') &&
                  candidatesFor(line, s.ledgerCandidates).map((c) => (
                    <button key={c.journalId} type="button" className="small" title={candidateReference(c)} disabled={busy} onClick={() => onMatch(line, c.journalId, matchAmount(line, c))}>
                      {formatBusinessDate(c.postingDate, language)} · {c.description} · {money.plain(c.remainingAmount)}
                    </button>
                  ))}
                {actions.includes('fee') && (
                  <button type="button" className="small" disabled={busy} onClick={() => onFee(line)}>
                    {t('bank.fee')}
                  </button>
                )}
              </span>
            </div>
          );
        }}
      />
      <footer className="books-bar bank-footer" data-tour="bank.sign">
        <span data-testid="bank-sign-state">
          {open
            ? t(s.readyToFinalize ? 'bank.ready' : 'bank.incomplete')
            : t('bank.signedBy', { name: s.finalizedByName ?? '', date: signedAt && Number.isFinite(signedAt.getTime()) ? formatDateTime(signedAt, language) : '' })}
        </span>
        {open && (
          <button type="button" className="primary" disabled={busy || !s.readyToFinalize} onClick={onSign}>
            {t('bank.sign')}
          </button>
        )}
      </footer>
    </section>
  );
}

function PreviewDialog({
  preview,
  busy,
  period,
  onClose,
  onImport,
}: {
  preview: Preview;
  busy: boolean;
  period: PeriodProps;
  onClose: () => void;
  onImport: (count: number) => void;
}) {
  const { t, language } = useT();
  const money = useMoney();
  const opening = balanceOf(period.opening);
  const closing = balanceOf(period.closing);
  const balancesRead = opening !== null && closing !== null;
  const check = useMemo(
    () => previewCheck(preview.lines, period.from, period.to, opening ?? 0, closing ?? 0),
    [preview.lines, period.from, period.to, opening, closing],
  );
  const unreadable = preview.lines.length - check.readable.length;
  const range = formatBusinessRange(period.from, period.to, language);
  const taken = formatBusinessRange(check.firstDay, check.lastDay, language);
  return (
    <ModalDialog title={t('bank.preview.title')} className="books-dialog wide bank-preview" onClose={onClose} testId="bank-preview">
      <div data-tour="bank.preview">
        <p>{t('bank.preview.summary', { count: check.readable.length, file: preview.fileName })}</p>
        <div className="books-bar">
          <PeriodFields {...period} />
        </div>
        <div className="books-row head preview-row">
          <span>{t('gl.xlsx.date')}</span>
          <span>{t('pack.xlsx.reference')}</span>
          <span>{t('pack.xlsx.label')}</span>
          <span className="num">{t('bank.col.amount')}</span>
        </div>
        <WindowedRows
          count={preview.lines.length}
          rowHeight={34}
          maxHeight={34 * 8}
          testId="bank-preview-lines"
          row={(i) => {
            const l = preview.lines[i];
            const outside = l.readable && (l.transactionDate < period.from || l.transactionDate > period.to);
            return (
              <div className={`books-row preview-row${l.readable ? '' : ' unreadable'}${outside ? ' outside' : ''}`} data-testid="bank-preview-line">
                <span>{l.readable ? formatBusinessDate(l.transactionDate, language) : l.rawDate || '—'}</span>
                <span>{l.reference}</span>
                <span>{l.description}</span>
                <span className="num">{money.plain(l.amount)}</span>
              </div>
            );
          }}
        />
        <div className="books-figures">
          <Figure label={t('bank.preview.total')} value={money.amount(check.total)} />
          <Figure label={t('bank.preview.expected')} value={money.amount(check.expectedClosing)} tone={check.balanced ? 'success' : 'destructive'} />
        </div>
        {unreadable > 0 && <p className="books-note warning">{t('bank.preview.unreadable', { count: unreadable })}</p>}
        {check.outside.length > 0 && (
          <p className="books-note warning" data-testid="bank-outside">
            {t('bank.preview.outside', { count: check.outside.length, period: range })}{' '}
            <button
              type="button"
              className="link"
              onClick={() => {
                period.setFrom(check.firstDay);
                period.setTo(check.lastDay);
              }}
            >
              {t('bank.preview.take', { period: taken })}
            </button>
          </p>
        )}
        {!balancesRead ? (
          <p className="books-note destructive" data-testid="bank-balance-unreadable">
            {t('bank.preview.balanceUnreadable')}
          </p>
        ) : (
          !check.balanced && (
            <p className="books-note destructive" data-testid="bank-unbalanced">
              {t('bank.preview.unbalanced', { expected: money.amount(check.expectedClosing), closing: money.amount(closing ?? 0) })}
            </p>
          )
        )}
        <div className="dialog-buttons">
          <button type="button" disabled={busy} onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="primary" disabled={!check.ready || !balancesRead || busy} onClick={() => onImport(check.readable.length)}>
            {t('bank.preview.import', { count: check.readable.length })}
          </button>
        </div>
      </div>
    </ModalDialog>
  );
}
