// "Registre TVA": the VAT collected and deducted over a date range, line by
// line back to each document, with manual adjustments; a manager files and
// locks a range, and the register exports as a workbook.
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCore } from '../data/commands';
import { newId } from '../data/new_id';
import { oneWritePerOpening } from '../data/write_once';
import { saveWorkbook } from '../data/xlsx';
import { localToday, monthStart } from '../books/dates';
import { DateField, Figure, PanelHead, TextField, useBooksToasts, useMoney, useOneAtATime, useRights } from '../books/ui';
import { WindowedRows } from '../books/WindowedRows';
import { formatBusinessDate, formatBusinessRange } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useQuestions } from '../shell/QuestionDialog';
import {
  adjustmentDraft,
  clearedAdjustment,
  lineDescription,
  lineReference,
  netFigure,
  newAdjustment,
  vatFileName,
  vatWorkbook,
  withFiled,
  type AdjustmentForm,
  type VatPeriod,
} from './vat_rules';
import { useWords } from './words';
import { readVatPreview, wholePeriod } from './report_pages';

const ROW = 40;

export default function VatPanel() {
  const { t, language, formats } = useT();
  const w = useWords();
  const money = useMoney();
  const rights = useRights();
  const toasts = useBooksToasts();
  const questions = useQuestions();
  const today = localToday();
  const [from, setFrom] = useState(monthStart(today));
  const [to, setTo] = useState(today);
  const [register, setRegister] = useState<VatPeriod | null>(null);
  const [filed, setFiled] = useState<VatPeriod[]>([]);
  const [form, setForm] = useState<AdjustmentForm | null>(null);
  const [kept, setKept] = useState<AdjustmentForm>(() => newAdjustment(today));
  const [saving, setSaving] = useState(false);
  const { busy, run } = useOneAtATime();

  const read = useCallback(
    (startDate: string, endDate: string) =>
      run(async () => {
        try {
          const [preview, list] = await Promise.all([
            readVatPreview(startDate, endDate),
            callCore<VatPeriod[]>('vat_periods_list'),
          ]);
          setRegister(preview);
          setFiled(Array.isArray(list) ? list : []);
        } catch (failure) {
          toasts.refused(t('vat.unavailable'), failure);
        }
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [run],
  );

  useEffect(() => {
    void read(from, to);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const fileRange = async () => {
    if (!register || register.status === 'filed' || register.lines.length === 0) return;
    const { startDate, endDate } = register;
    const ok = await questions.confirm({
      title: t('vat.file.ask', { from: formatBusinessDate(startDate, language), to: formatBusinessDate(endDate, language) }),
      confirmLabel: t('vat.file'),
      destructive: true,
    });
    if (!ok) return;
    await run(async () => {
      try {
        const period = await wholePeriod(await callCore<VatPeriod>('vat_period_file', { startDate, endDate }));
        setRegister(period);
        setFiled((list) => withFiled(list, period));
        toasts.ok(t('vat.file.done'), t('vat.file.doneText'));
      } catch (failure) {
        toasts.refused(t('vat.file.refused'), failure);
      }
    });
  };

  // One adjustment until it is recorded: kept for good once recorded, so
  // sent again after a lost reply, edited or not, the form closed and opened
  // again on the draft it kept or not, it is recorded once; the message
  // tells the one recorded.
  const adjustment = useRef<((args: { draft: unknown }) => Promise<{ taxAmount?: number; description?: string }>) | null>(null);
  const saveAdjustment = async () => {
    const draft = form && adjustmentDraft(form);
    if (!form || !draft || saving) return;
    setSaving(true);
    try {
      adjustment.current ??= oneWritePerOpening('vat_adjustment_create', newId('vat-adj'));
      const line = await adjustment.current({ draft });
      adjustment.current = null;
      const next = clearedAdjustment(form);
      setKept(next);
      setForm(null);
      const recorded = line && typeof line.taxAmount === 'number' ? ` · ${line.description ?? ''} · ${money.amount(line.taxAmount)}` : '';
      toasts.ok(t('vat.adjust.done'), `${t('vat.adjust.doneText')}${recorded}`);
      void read(register?.startDate ?? from, register?.endDate ?? to);
    } catch (failure) {
      toasts.refused(t('vat.adjust.refused'), failure);
    } finally {
      setSaving(false);
    }
  };

  const exportRegister = async () => {
    if (!register) return;
    try {
      toasts.saved(await saveWorkbook(vatFileName(register), vatWorkbook(register, w), { currency: money.currency }));
    } catch (failure) {
      toasts.exportFailed(failure);
    }
  };

  const net = register ? netFigure(register.netTax) : undefined;
  const lines = register?.lines ?? [];
  return (
    <div className="books-panel" data-tour="vat.panel" data-testid="vat-panel">
      <PanelHead title={t('vat.title')} subtitle={t('vat.subtitle')}>
        {rights.manager && (
          <button
            type="button"
            data-tour="vat.adjust"
            aria-expanded={form !== null}
            onClick={() => (form ? (setKept(form), setForm(null)) : setForm(kept))}
          >
            {t('vat.adjust')}
          </button>
        )}
        <button type="button" disabled={!register} onClick={() => void exportRegister()}>
          {t('books.exportExcel')}
        </button>
      </PanelHead>
      <div className="books-bar" data-tour="vat.range">
        <DateField label={t('books.from')} value={from} onChange={setFrom} />
        <DateField label={t('books.to')} value={to} onChange={setTo} />
        <button type="button" className="primary" disabled={busy || !from || !to || to < from} onClick={() => void read(from, to)}>
          {t('books.compute')}
        </button>
        {register?.status === 'filed' && (
          <span className="tone-success" data-testid="vat-filed-by">
            {t('vat.filedBy', { name: register.filedByName ?? '' })}
          </span>
        )}
        {register?.status === 'draft' && rights.manager && (
          <button type="button" className="destructive" disabled={busy || lines.length === 0} onClick={() => void fileRange()}>
            {t('vat.file')}
          </button>
        )}
      </div>
      {form && <AdjustmentFields form={form} saving={saving} onChange={setForm} onSave={() => void saveAdjustment()} />}
      {register && net && (
        <div className="books-figures" data-tour="vat.totals" data-testid="vat-totals">
          <Figure label={t('vat.output')} value={money.amount(register.outputTax)} />
          <Figure label={t('vat.input')} value={money.amount(register.inputTax)} />
          <Figure label={t('vat.adjustments')} value={money.amount(register.adjustmentTax)} />
          <Figure label={t(net.label)} value={money.amount(net.amount)} strong testId="vat-net" />
        </div>
      )}
      <section data-tour="vat.lines">
        {register && lines.length === 0 ? (
          <p className="muted">{t('vat.noLine')}</p>
        ) : (
          <>
            <div className="books-row head vat-row" style={{ height: ROW }} aria-hidden="true">
              <span>{t('vat.date')}</span>
              <span>{t('vat.source')}</span>
              <span>{t('vat.description')}</span>
              <span className="num">{t('vat.rate')}</span>
              <span className="num">{t('vat.taxable')}</span>
              <span className="num">{t('vat.tax')}</span>
            </div>
            <WindowedRows
              count={lines.length}
              rowHeight={ROW}
              maxHeight={ROW * 14}
              testId="vat-lines"
              row={(i) => {
                const l = lines[i];
                return (
                  <div className="books-row vat-row" data-testid="vat-line">
                    <span>{formatBusinessDate(l.postingDate, language)}</span>
                    <span className="mono" title={`${lineReference(l)} (${t(l.direction === 'input' ? 'vat.deductible' : 'vat.collected')})`}>
                      {lineReference(l)} ({t(l.direction === 'input' ? 'vat.deductible' : 'vat.collected')})
                    </span>
                    <span title={lineDescription(l, w)}>{lineDescription(l, w)}</span>
                    <span className="num">{formats.quantity(l.vatRate)}%</span>
                    <span className="num">{money.amount(l.taxableAmount)}</span>
                    <span className="num">{money.amount(l.taxAmount)}</span>
                  </div>
                );
              }}
            />
          </>
        )}
      </section>
      {filed.length > 0 && (
        <p className="muted" data-testid="vat-filed-periods">
          {t('vat.filedPeriods')} {filed.map((p) => formatBusinessRange(p.startDate, p.endDate, language)).join(' · ')}
        </p>
      )}
    </div>
  );
}

function AdjustmentFields({ form, saving, onChange, onSave }: { form: AdjustmentForm; saving: boolean; onChange: (f: AdjustmentForm) => void; onSave: () => void }) {
  const { t } = useT();
  const set = (patch: Partial<AdjustmentForm>) => onChange({ ...form, ...patch });
  return (
    <section className="books-note" data-testid="vat-adjust-form">
      <div className="books-bar">
        <DateField label={t('vat.date')} value={form.postingDate} onChange={(postingDate) => set({ postingDate })} />
        <label className="books-field">
          <span>{t('vat.adjust.direction')}</span>
          <select value={form.direction} onChange={(e) => set({ direction: e.target.value === 'input' ? 'input' : 'output' })}>
            <option value="output">{t('vat.output')}</option>
            <option value="input">{t('vat.input')}</option>
          </select>
        </label>
        <label className="books-field">
          <span>{t('vat.adjust.rate')}</span>
          <input type="number" min={0} step="any" value={form.vatRate} onChange={(e) => set({ vatRate: e.target.value })} />
        </label>
        <TextField label={t('vat.taxable')} decimal placeholder="0.00" value={form.taxableAmount} onChange={(taxableAmount) => set({ taxableAmount })} />
        <TextField label={t('vat.tax')} decimal placeholder="0.00" value={form.taxAmount} onChange={(taxAmount) => set({ taxAmount })} />
        <TextField label={t('vat.adjust.reason')} wide value={form.description} onChange={(description) => set({ description })} />
        <button type="button" className="primary" disabled={saving || !adjustmentDraft(form)} onClick={onSave}>
          {t('vat.adjust.save')}
        </button>
      </div>
    </section>
  );
}
