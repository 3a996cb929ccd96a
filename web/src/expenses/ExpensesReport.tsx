// The "Dépenses" report of a period: the period's total (a reversal counts
// against it), the sales' gross margin and the result, then every expense
// with its receipts and its reversal.
import { useMemo, useState } from 'react';
import { useCachedValue } from '../data/use_cached';
import { ReasonDialog } from '../books/ReasonDialog';
import { Figure, useBooksToasts, useMoney, useRights } from '../books/ui';
import { formatBusinessDate, formatTime } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { EXPENSE_DOMAINS, attachToExpense, attachmentsValue, expensesValue, reverseExpense } from './expense_data';
import {
  ATTACHMENT_TYPES,
  attachmentRefusal,
  categoryKey,
  expenseState,
  expensesBetween,
  expensesTotal,
  kilobytes,
  signedAmount,
  type Attachment,
  type Expense,
} from './expense_rules';

const TYPE_BY_EXTENSION: Record<string, string> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  webp: 'image/webp',
  heic: 'image/heic',
  tif: 'image/tiff',
  tiff: 'image/tiff',
  pdf: 'application/pdf',
};

/** The file's type as the browser gives it, else from its extension. */
export function mimeOf(file: { name: string; type: string }): string {
  if (file.type) return file.type;
  return TYPE_BY_EXTENSION[file.name.split('.').pop()?.toLowerCase() ?? ''] ?? 'application/octet-stream';
}

export function useCategoryLabel(): (category: string) => string {
  const { t } = useT();
  return (category) => {
    const key = categoryKey(category);
    return key ? t(key) : category;
  };
}

export function ExpensesReport({ from, to, margin }: { from: string; to: string; margin: number | undefined }) {
  const { t, language } = useT();
  const money = useMoney();
  const rights = useRights();
  const toasts = useBooksToasts();
  const categoryLabel = useCategoryLabel();
  const expenses = useCachedValue(expensesValue(), EXPENSE_DOMAINS);
  const attachments = useCachedValue(attachmentsValue(), EXPENSE_DOMAINS);
  const [sending, setSending] = useState<string | null>(null);
  const [reversing, setReversing] = useState<Expense | null>(null);

  const rows = useMemo(
    () => expensesBetween(expenses.data, from, to).sort((a, b) => b.businessDate.localeCompare(a.businessDate) || b.timestamp.localeCompare(a.timestamp)),
    [expenses.data, from, to],
  );
  const byExpense = useMemo(() => {
    const map = new Map<string, Attachment[]>();
    for (const a of attachments.data) map.set(a.expenseId, [...(map.get(a.expenseId) ?? []), a]);
    return map;
  }, [attachments.data]);
  const total = expensesTotal(rows);

  const attach = async (expense: Expense, file: File | undefined) => {
    if (!file || sending) return;
    const refused = attachmentRefusal(file.size);
    if (refused) {
      toasts.refused(t('expense.attachRefused'), refused);
      return;
    }
    setSending(expense.id);
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const stored = await attachToExpense(expense.id, { name: file.name, type: mimeOf(file), bytes });
      toasts.ok(t('expense.attached'), `${stored.fileName} · ${stored.sha256.slice(0, 12)}…`);
    } catch (failure) {
      toasts.refused(t('expense.attachRefused'), failure);
    } finally {
      setSending(null);
    }
  };

  return (
    <div className="expenses-report" data-testid="expenses-report">
      <div className="books-figures">
        <Figure label={t('expense.fig.total')} value={money.amount(total)} testId="expenses-total" />
        <Figure label={t('expense.fig.margin')} value={margin === undefined ? '—' : money.amount(margin)} />
        <Figure label={t('expense.fig.result')} value={margin === undefined ? '—' : money.amount(margin - total)} strong />
      </div>
      {expenses.error !== undefined && !expenses.loaded && <p className="destructive" role="alert">{String((expenses.error as Error)?.message ?? expenses.error)}</p>}
      {rows.length === 0 ? (
        <p className="muted">{expenses.loaded ? t('expense.none') : t('common.loading')}</p>
      ) : (
        <table className="books-table">
          <thead>
            <tr>
              <th>{t('expense.col.date')}</th>
              <th>{t('expense.category')}</th>
              <th>{t('expense.payment')}</th>
              <th>{t('expense.col.supplierNote')}</th>
              <th>{t('expense.col.attachments')}</th>
              <th className="num">{t('expense.col.amount')}</th>
              <th>{t('expense.col.correction')}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((e) => {
              const state = expenseState(e);
              const files = byExpense.get(e.id) ?? [];
              const recorded = new Date(e.timestamp);
              return (
                <tr key={e.id} data-testid="expense-row" data-state={state}>
                  <td>
                    {formatBusinessDate(e.businessDate, language)}
                    {Number.isFinite(recorded.getTime()) && <span className="muted"> {formatTime(recorded, language)}</span>}
                  </td>
                  <td>
                    {categoryLabel(e.category)}
                    {state !== 'valid' && <span className={`books-badge ${state}`}>{t(`expense.state.${state}`)}</span>}
                  </td>
                  <td>{t(`expense.method.${e.paymentMethod}`)}</td>
                  <td>
                    {e.supplierName || '—'}
                    {e.note && <div className="muted small">{e.note}</div>}
                  </td>
                  <td>
                    <div className="chips">
                      {files.map((a) => (
                        <span key={a.id} className="chip" title={`${a.fileName} · ${t('expense.kilobytes', { size: kilobytes(a.byteSize) })} · SHA-256 ${a.sha256}`}>
                          {a.fileName}
                        </span>
                      ))}
                      {rights.can('canPerformCashOut') && (
                        <label className={`chip-button${sending ? ' disabled' : ''}`}>
                          <input
                            type="file"
                            hidden
                            disabled={sending !== null}
                            aria-label={t('expense.attachFor', { category: categoryLabel(e.category) })}
                            accept={ATTACHMENT_TYPES.join(',')}
                            onChange={(ev) => {
                              const file = ev.target.files?.[0];
                              ev.target.value = '';
                              void attach(e, file);
                            }}
                          />
                          {t('expense.attach')}
                        </label>
                      )}
                    </div>
                  </td>
                  <td className="num">{money.amount(signedAmount(e))}</td>
                  <td>
                    {state === 'valid' && rights.can('canReverseExpense') && (
                      <button type="button" onClick={() => setReversing(e)}>
                        {t('common.cancel')}
                      </button>
                    )}
                    {state === 'reversed' && e.reversalReason && <span className="muted small">{e.reversalReason}</span>}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {reversing && (
        <ReverseDialog
          expense={reversing}
          onClose={() => setReversing(null)}
          onDone={(title, text) => {
            setReversing(null);
            toasts.ok(title, text);
          }}
        />
      )}
    </div>
  );
}

function ReverseDialog({ expense, onClose, onDone }: { expense: Expense; onClose: () => void; onDone: (title: string, text: string) => void }) {
  const { t } = useT();
  const money = useMoney();
  const categoryLabel = useCategoryLabel();
  return (
    <ReasonDialog
      title={t('expense.reverse.title')}
      placeholder={t('expense.reverse.placeholder')}
      confirmLabel={t('expense.reverse.confirm')}
      refusedTitle={t('expense.reverseRefused')}
      testId="reverse-dialog"
      onClose={onClose}
      send={async (reason) => {
        await reverseExpense(expense.id, reason);
        onDone(t('expense.reversed'), `${money.amount(expense.amount)} · ${categoryLabel(expense.category)}`);
      }}
    >
      <p>{t('expense.reverse.text', { amount: money.amount(expense.amount) })}</p>
    </ReasonDialog>
  );
}
