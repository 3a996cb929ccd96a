// "Étiquette": a shelf label of the article on this phone's receipt printer,
// its size and elements remembered on the phone, up to 99 copies.
import { useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import type { Product } from '../../data/catalog_types';
import { logEntry } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { useMoney } from '../../shell/money';
import { useShopName } from '../kit/shop';
import { useToast } from '../../shell/Toasts';
import { canvasRasteriser } from '../../receipts/canvas_rasteriser';
import { changePrefs, readPrefs, type LabelPrefs, type LabelSize } from '../kit/prefs';
import { Field, Switch } from '../kit/ui';
import { printsOfOneSheet } from '../settings/printer_rules';
import { codesOf } from './catalogue_rules';
import { codePrice } from '../../labels/ticket_lines';
import { MAX_LABELS, printLabels } from './shelf_label';

const SIZES: LabelSize[] = ['small', 'medium', 'large'];
const ELEMENTS: (keyof Omit<LabelPrefs, 'size'>)[] = ['shopName', 'name', 'barcode', 'price'];

export function LabelSheet({ product, onClose }: { product: Product; onClose: () => void }) {
  const { t } = useT();
  const { money } = useMoney();
  const toast = useToast();
  const shopName = useShopName();
  const [prefs, setPrefs] = useState(() => readPrefs());
  const codes = codesOf(product);
  const [code, setCode] = useState(codes[0] ?? '');
  const [copies, setCopies] = useState('1');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  // One key per print asked: an answer lost on the way and the same labels
  // sent again come out once; a print that was answered, or other labels,
  // get a new key next time.
  const [printOnce] = useState(() => printsOfOneSheet(`label:${product.id}`));
  const label = prefs.label;

  const change = (next: LabelPrefs) => {
    setPrefs(changePrefs((p) => ({ ...p, label: next })));
    setProblem(undefined);
  };

  const print = async () => {
    if (!ELEMENTS.some((e) => label[e])) return setProblem(t('pcat.label.nothing'));
    if (label.barcode && code === '') return setProblem(t('pcat.label.noCode'));
    if (!prefs.printer) return setProblem(t('pset.printer.none'));
    const r = canvasRasteriser();
    if (!r) return setProblem(t('pset.print.unavailable'));
    const n = Math.max(1, Math.min(MAX_LABELS, Math.trunc(Number(copies)) || 1));
    setBusy(true);
    try {
      const { jobs } = printLabels({ shopName, name: product.name, code: label.barcode ? code : null, price: money(label.barcode ? codePrice(product, code) : product.price) }, label, prefs.paper, n, r);
      const failure = await printOnce('label', product.id, prefs.printer.destination, jobs);
      if (failure) setProblem(t(`pset.print.${failure}`));
      else {
        toast({ title: t('pcat.label.sent', { n }) });
        onClose();
      }
    } catch (error) {
      logEntry('warn', '[phone] printing a label failed', { error: String(error) });
      setProblem(t('pset.print.unreachable'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog title={t('pcat.label.title')} className="phone-sheet" onClose={onClose} testId="label-sheet">
      <div className="ps-sheet-form">
        <p className="muted">{t('pcat.label.where')}</p>
        <div className="phone-chips" role="radiogroup" aria-label={t('pcat.label.size')}>
          {SIZES.map((s) => (
            <button key={s} type="button" role="radio" aria-checked={label.size === s} onClick={() => change({ ...label, size: s })}>
              {t(`pcat.label.${s}`)}
            </button>
          ))}
        </div>
        {ELEMENTS.map((e) => (
          <Switch key={e} label={t(`pcat.label.${e}`)} checked={label[e]} onChange={(on) => change({ ...label, [e]: on })} />
        ))}
        {label.barcode && codes.length > 1 && (
          <Field label={t('pcat.label.code')}>
            <select value={code} onChange={(e) => setCode(e.target.value)}>
              {codes.map((c) => (
                <option key={c}>{c}</option>
              ))}
            </select>
          </Field>
        )}
        <Field label={t('pcat.label.copies')}>
          <input inputMode="numeric" value={copies} onChange={(e) => setCopies(e.target.value)} onBlur={() => setCopies(String(Math.max(1, Math.min(MAX_LABELS, Math.trunc(Number(copies)) || 1))))} />
        </Field>
        {problem && (
          <p className="ps-error" role="alert">
            {problem}
          </p>
        )}
        <div className="dialog-buttons">
          <button type="button" onClick={onClose}>
            {t('ps.cancel')}
          </button>
          <button type="button" className="primary" disabled={busy} onClick={() => void print()}>
            {t('pcat.label.print')}
          </button>
        </div>
      </div>
    </ModalDialog>
  );
}
