// The article's barcodes: one row per code, with its kind, a generator,
// the other article that already carries it, and the per-code settings.
import { useState } from 'react';
import type { Product, ProductBarcode } from '../../data/catalog_types';
import { useT } from '../../i18n/LanguageProvider';
import { readScaleLabel, type ScaleLabelRule } from '../../till/input/scale_label';
import { barcodeEntries, randomBarcode } from './product_rules';

export type CodeRow = ProductBarcode;

const blankRow = (primary: boolean): CodeRow => ({
  code: '',
  kind: 'unit',
  unitsPerScan: 1,
  primary,
  labelPrint: true,
  valueKind: null,
});

/**
 * The rows of an article: its entries, or one empty row. The codes of its
 * packs are stored among its entries too, but they are edited with their
 * pack: listed here as well, each would be refused as the pack's own code
 * already on the article, and the article could not be saved again.
 */
export function codeRowsOf(p: Product): CodeRow[] {
  const packCodes = new Set(
    (p.packVariants ?? []).flatMap((v) => [v.barcode ?? '', ...(v.barcodes ?? [])]).map((c) => c.trim()),
  );
  const entries = barcodeEntries(p).filter((e) => !packCodes.has(e.code));
  if (entries.length && !entries.some((e) => e.primary)) entries[0].primary = true;
  return entries.length ? entries : [blankRow(true)];
}

/** The other article carrying a code, with its reference (" · " and its reference or family). */
export function codeOwner(
  code: string,
  catalogue: readonly Product[],
  selfId: string,
  families: readonly { id: string; name: string }[],
): { id: string; name: string; reference: string } | undefined {
  const c = code.trim();
  if (!c) return undefined;
  const other = catalogue.find(
    (p) => p.id !== selfId && [...(p.barcodes ?? []), p.barcode ?? ''].some((x) => x.trim() === c),
  );
  if (!other) return undefined;
  const ref = (other.sku ?? '').trim() || families.find((f) => f.id === other.familyId)?.name || other.category;
  return { id: other.id, name: other.name, reference: ref ? ` · ${ref}` : '' };
}

export function CodesSection(props: {
  codes: CodeRow[];
  onChange(codes: CodeRow[]): void;
  catalogue: readonly Product[];
  families: readonly { id: string; name: string }[];
  selfId: string;
  /** The till's scale labels: a typed code of their shape is explained (the till still finds an article's own code first). */
  scaleRule?: ScaleLabelRule | null;
  /** Opens the label editor on one code. */
  onLabel?(code: string): void;
}) {
  const { codes, onChange, catalogue, families, selfId } = props;
  const { t } = useT();
  const [configure, setConfigure] = useState(false);
  const filled = codes.filter((c) => c.code.trim() !== '').length;
  const update = (i: number, patch: Partial<CodeRow>) => onChange(codes.map((c, j) => (j === i ? { ...c, ...patch } : c)));
  const remove = (i: number) => {
    const next = codes.filter((_, j) => j !== i);
    if (!next.some((c) => c.primary) && next.length) next[0] = { ...next[0], primary: true };
    onChange(next);
  };
  const kindText = (c: CodeRow) =>
    c.kind === 'pack'
      ? t('productForm.kind.pack', { count: c.unitsPerScan })
      : c.kind === 'weighted'
        ? t('productForm.kind.weighted')
        : t('productForm.kind.unit');

  return (
    <>
      <h3>
        {t('productForm.codes')}{' '}
        <span className="pf-note">{t(filled === 1 ? 'productForm.codeCount.one' : 'productForm.codeCount.many', { count: filled })}</span>
      </h3>
      {codes.map((c, i) => {
        const owner = codeOwner(c.code, catalogue, selfId, families);
        const label = c.kind === 'weighted' ? null : readScaleLabel(c.code.trim(), props.scaleRule ?? null);
        return (
          <div key={i}>
            <div className="pf-code">
              <input
                id={i === 0 ? 'pf-barcode' : undefined}
                aria-label={t('productForm.codeField', { n: i + 1 })}
                placeholder={t('productForm.codePlaceholder')}
                value={c.code}
                onChange={(e) => update(i, { code: e.target.value })}
              />
              <span className="pf-note">{kindText(c)}</span>
              <button type="button" title={t('productForm.generate')} aria-label={t('productForm.generate')} onClick={() => update(i, { code: randomBarcode() })}>
                ⟳
              </button>
              {props.onLabel && c.code.trim() !== '' && (
                <button type="button" aria-label={`${t('labels.editor.open')} ${c.code.trim()}`} onClick={() => props.onLabel?.(c.code.trim())}>
                  {t('labels.editor.open')}
                </button>
              )}
              {codes.length > 1 && (
                <button type="button" title={t('productForm.removeCode')} aria-label={t('productForm.removeCode')} onClick={() => remove(i)}>
                  ×
                </button>
              )}
            </div>
            {owner && <span className="pf-warn">{t('productForm.codeElsewhere', owner)}</span>}
            {label && (
              <span className="pf-warn" data-testid="code-scale-label">
                {t('productForm.scaleLabelTyped', { code: c.code.trim(), plu: label.plu })}
              </span>
            )}
            {configure && (
              <div className="pf-pack" role="group" aria-label={t('productForm.codeTypes')}>
                <select
                  aria-label={t('productForm.codeTypes')}
                  value={c.kind}
                  onChange={(e) => {
                    const kind = e.target.value;
                    update(i, {
                      kind,
                      unitsPerScan: kind === 'pack' ? Math.max(2, c.unitsPerScan) : 1,
                      valueKind: kind === 'weighted' ? (c.valueKind ?? 'weight') : null,
                    });
                  }}
                >
                  <option value="unit">{t('productForm.kindUnit')}</option>
                  <option value="pack">{t('productForm.kindPack')}</option>
                  {c.kind === 'weighted' && <option value="weighted">{t('productForm.kindWeighted')}</option>}
                </select>
                {c.kind === 'pack' && (
                  <label>
                    {t('productForm.unitsPerScan')}{' '}
                    <input
                      type="number"
                      min={2}
                      value={c.unitsPerScan}
                      onChange={(e) => update(i, { unitsPerScan: Math.max(2, Math.round(Number(e.target.value) || 2)) })}
                    />
                  </label>
                )}
                {c.kind === 'weighted' && (
                  <select value={c.valueKind ?? 'weight'} onChange={(e) => update(i, { valueKind: e.target.value as 'weight' | 'price' })}>
                    <option value="weight">{t('productForm.weightEncoded')}</option>
                    <option value="price">{t('productForm.priceEncoded')}</option>
                  </select>
                )}
                <label>
                  <input
                    type="radio"
                    name="pf-primary-code"
                    checked={c.primary}
                    onChange={() => onChange(codes.map((x, j) => ({ ...x, primary: j === i })))}
                  />{' '}
                  {t('productForm.primary')}
                </label>
                <label>
                  <input type="checkbox" checked={c.labelPrint} onChange={(e) => update(i, { labelPrint: e.target.checked })} />{' '}
                  {t('productForm.printLabel', { code: c.code || '—' })}
                </label>
              </div>
            )}
          </div>
        );
      })}
      <div className="pf-row">
        <button type="button" onClick={() => onChange([...codes, blankRow(codes.length === 0)])}>
          {t('productForm.addCode')}
        </button>
        <button type="button" className="link" aria-expanded={configure} onClick={() => setConfigure((v) => !v)}>
          {t('productForm.configureCodes')}
        </button>
      </div>
    </>
  );
}
