// "Éditeur d'étiquette": a barcode label laid out from a preset (or, in the
// advanced mode, free positions), previewed at 203 dpi, kept as the PC's
// model, and printed as TSPL or as an ESC/POS bitmap.
import { useEffect, useRef, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { useT } from '../i18n/LanguageProvider';
import type { TextKey } from '../i18n/texts';
import { jobFailureNotice, printErrorNotice, submitPrintParts } from '../receipts/print_jobs';
import { useToast } from '../shell/Toasts';
import { drawLabel } from './label_drawing';
import { applyPreset, BAR_WIDTHS, labelTspl, PRESETS, readLabelLayout, type Font, type LabelContent, type LabelLayout, type Preset } from './label_layout';
import { cutterDistance, escposTickets, priceText, type LabelPrinter } from './price_tickets';
import { canvasTextRenderer } from './ticket_drawing';
import { loadLabelLayout, saveLabelLayout, setLabelEditorMode } from './ticket_settings';

const FONTS: Font[] = ['1', '2', '3', '4', '5'];

export function LabelEditor({ name, code, price, onClose }: { name: string; code: string; price: number; onClose: () => void }) {
  const { t, language } = useT();
  const toast = useToast();
  const [layout, setLayout] = useState<LabelLayout | null>(null);
  const [printer, setPrinter] = useState<LabelPrinter | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const preview = useRef<HTMLCanvasElement>(null);
  const content: LabelContent = { name, code, price: priceText(price, '') };

  useEffect(() => {
    loadLabelLayout().then(
      (s) => {
        setLayout(s.layout);
        setPrinter(s.printer);
      },
      () => setLayout(readLabelLayout({})),
    );
  }, []);
  // What is typed stays as typed; what is drawn, printed or kept is checked.
  const used = layout ? readLabelLayout(layout) : null;
  useEffect(() => {
    if (preview.current && used) drawLabel(preview.current, used, content);
  }); // eslint-disable-line react-hooks/exhaustive-deps

  if (!layout || !used) return null;
  const set = (patch: Partial<LabelLayout>) => setLayout({ ...layout, ...patch });
  const num = (key: keyof LabelLayout, label: TextKey, min: number, max: number, step = 1) => (
    <label className="switch">
      {t(label)}
      <input
        className="count-input"
        type="number"
        min={min}
        max={max}
        step={step}
        aria-label={t(label)}
        value={layout[key] as number}
        onChange={(e) => set({ [key]: Number(e.target.value) })}
      />
    </label>
  );
  const toggle = (key: keyof LabelLayout, label: TextKey) => (
    <label className="switch">
      <input type="checkbox" checked={layout[key] as boolean} onChange={(e) => set({ [key]: e.target.checked })} />
      {t(label)}
    </label>
  );
  const font = (key: 'nameFont' | 'numberFont' | 'priceFont', label: TextKey) => (
    <label className="switch">
      {t(label)}
      <select aria-label={t(label)} value={layout[key]} onChange={(e) => set({ [key]: e.target.value as Font })}>
        {FONTS.map((f) => (
          <option key={f} value={f}>{f}</option>
        ))}
      </select>
    </label>
  );
  const advanced = layout.editorMode === 'advanced';
  const presets: Preset[] = advanced ? [...PRESETS, 'custom'] : [...PRESETS];

  const print = async () => {
    if (busy) return;
    if (!printer || printer.port === '') return setProblem(t('labels.noPrinter'));
    setProblem(null);
    setBusy(true);
    try {
      let data: Uint8Array;
      if (printer.language === 'escpos') {
        const image = drawLabel(document.createElement('canvas'), used, content, true);
        if (!image) throw new Error(t('labels.noCanvas'));
        data = escposTickets([{ image: { ...image, data: new Uint8ClampedArray(image.data) }, copies: used.copies }], printer.finish, cutterDistance(printer), used.gap);
      } else data = labelTspl(used, content, canvasTextRenderer());
      const job = await submitPrintParts({ requestKey: `label:${code || name}:${crypto.randomUUID()}`, kind: 'label', documentId: code || name }, printer.port, data);
      const notice = jobFailureNotice(job, language);
      if (notice) setProblem(typeof job.lastError === 'string' && job.lastError.trim() !== '' ? notice.message : t('labels.checkPrinter'));
      else toast({ title: t('labels.editor.sent') });
    } catch (e) {
      setProblem(printErrorNotice(e, language).message);
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog title={t('labels.editor.title')} className="stock-dialog label-editor" onClose={onClose} testId="label-editor" onPage>
      <div className="tabs" role="tablist">
        {(['simple', 'advanced'] as const).map((m) => (
          <button
            key={m}
            type="button"
            role="tab"
            aria-selected={layout.editorMode === m}
            onClick={() => {
              set({ editorMode: m, ...(m === 'simple' && layout.preset === 'custom' ? applyPreset(layout, 'standard') : {}) });
              setLabelEditorMode(m).catch((e) => setProblem(String(e instanceof Error ? e.message : e)));
            }}
          >
            {t(`labels.editor.mode.${m}` as TextKey)}
          </button>
        ))}
      </div>
      {advanced && <p className="muted small">{t('labels.editor.advancedHint')}</p>}
      <div className="stock-row" role="radiogroup" aria-label={t('labels.editor.preset')}>
        {presets.map((p) => (
          <button key={p} type="button" role="radio" aria-checked={layout.preset === p} className={layout.preset === p ? 'primary' : 'quiet'} title={t(`labels.preset.${p}.hint` as TextKey)} onClick={() => setLayout(applyPreset(layout, p))}>
            {t(`labels.preset.${p}` as TextKey)}
          </button>
        ))}
      </div>
      <div className="stock-row">
        {num('width', 'labels.width', 20, 104)}
        {num('height', 'labels.height', 10, 150)}
        {num('copies', 'labels.copies', 1, 99)}
        {toggle('showName', 'labels.editor.showName')}
        {toggle('showBarcode', 'labels.editor.showBarcode')}
        {toggle('showBarcodeText', 'labels.editor.showDigits')}
        {toggle('showPrice', 'labels.editor.showPrice')}
        {toggle('showQr', 'labels.editor.showQr')}
      </div>
      <div className="stock-row">
        <label className="switch">
          {t('labels.editor.barWidth')}
          <select aria-label={t('labels.editor.barWidth')} value={String(layout.barcodeScale)} onChange={(e) => set({ barcodeScale: Number(e.target.value) })}>
            {(BAR_WIDTHS.some(([, w]) => w === layout.barcodeScale) ? BAR_WIDTHS : [...BAR_WIDTHS, [String(layout.barcodeScale), layout.barcodeScale] as [string, number]]).map(([label, w]) => (
              <option key={label} value={String(w)}>{label}</option>
            ))}
          </select>
        </label>
        {toggle('fitBarcode', 'labels.editor.fit')}
        {layout.showQr && num('qrSize', 'labels.editor.qrSize', 24, 400)}
      </div>
      {advanced && (
        <div className="stock-row">
          {num('gap', 'labels.editor.gap', 0, 20, 0.5)}
          <label className="switch">
            {t('labels.editor.format')}
            <select aria-label={t('labels.editor.format')} value={layout.barcodeFormat} onChange={(e) => set({ barcodeFormat: e.target.value as LabelLayout['barcodeFormat'] })}>
              {(['AUTO', 'EAN13', 'EAN8', 'CODE128'] as const).map((f) => (
                <option key={f} value={f}>{f}</option>
              ))}
            </select>
          </label>
          {font('nameFont', 'labels.editor.nameFont')}
          {font('numberFont', 'labels.editor.numberFont')}
          {font('priceFont', 'labels.editor.priceFont')}
          {layout.showQr && num('qrY', 'labels.editor.qrY', 0, 1200)}
          {layout.preset === 'custom' && (
            <>
              {num('nameY', 'labels.editor.nameY', 0, 1200)}
              {num('barcodeY', 'labels.editor.barcodeY', 0, 1200)}
              {num('barcodeHeight', 'labels.editor.barcodeHeight', 12, 160, 2)}
              {num('priceY', 'labels.editor.priceY', 0, 1200)}
            </>
          )}
        </div>
      )}
      <p className="muted small">{t('labels.editor.preview')}</p>
      <canvas ref={preview} className="ticket-preview" data-testid="label-preview" />
      {problem && <p className="error" role="alert">{problem}</p>}
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>{t('common.close')}</button>
        <button
          type="button"
          onClick={() =>
            saveLabelLayout(used).then(
              () => toast({ title: t('labels.editor.saved') }),
              (e) => setProblem(String(e instanceof Error ? e.message : e)),
            )
          }
        >
          {t('labels.editor.saveModel')}
        </button>
        <button type="button" className="primary" disabled={busy} onClick={() => void print()}>{t('labels.editor.print', { count: used.copies })}</button>
      </div>
    </ModalDialog>
  );
}
