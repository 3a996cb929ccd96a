// "Couleurs et tailles": up to three dimensions whose combinations become
// independent variant articles of a stored article.
import { useEffect, useMemo, useState } from 'react';
import { NumberField } from '../../components/NumberField';
import type { Product } from '../../data/catalog_types';
import { callCore, invokeAsSignedIn } from '../../data/commands';
import { failureMessage } from '../../data/refusal';
import { ModalDialog } from '../../components/ModalDialog';
import { useT } from '../../i18n/LanguageProvider';
import { useToast } from '../../shell/Toasts';
import type { VariantLink } from '../../purchases/variants';
import {
  DEFAULT_DIMENSIONS,
  MAX_DIMENSIONS,
  MAX_VARIANTS,
  PRESETS,
  combinations,
  newCombinations,
  variantRows,
  type Dimension,
  type VariantRow,
} from './variant_grid';

export function VariantsDialog(props: { article: Product; onClose(): void }) {
  const { article, onClose } = props;
  const { t } = useT();
  const toast = useToast();
  const [dimensions, setDimensions] = useState<Dimension[]>(DEFAULT_DIMENSIONS);
  const [edits, setEdits] = useState<Record<string, Partial<VariantRow>>>({});
  const [busy, setBusy] = useState(false);

  const [links, setLinks] = useState<VariantLink[]>([]);
  useEffect(() => {
    callCore<VariantLink[]>('purchase_variants_list').then(
      (list) => setLinks(Array.isArray(list) ? list : []),
      () => setLinks([]),
    );
  }, []);

  const grid = useMemo(() => combinations(dimensions), [dimensions]);
  const fresh = useMemo(() => (grid.ok ? newCombinations(grid.combinations, links, article.id) : { fresh: [], existing: 0 }), [grid, links, article.id]);
  const rows = useMemo(() => variantRows(fresh.fresh, article).map((r) => ({ ...r, ...edits[r.label] })), [fresh, article, edits]);
  const error = grid.ok
    ? undefined
    : grid.error === 'duplicateDimension'
      ? t('productForm.duplicateDimension')
      : t('productForm.tooManyVariants', { limit: MAX_VARIANTS });

  const setDim = (i: number, patch: Partial<Dimension>) => setDimensions((l) => l.map((d, j) => (j === i ? { ...d, ...patch } : d)));
  const editRow = (label: string, patch: Partial<VariantRow>) => setEdits((e) => ({ ...e, [label]: { ...e[label], ...patch } }));
  const applyAll = (patch: Partial<VariantRow>) =>
    setEdits((e) => Object.fromEntries(rows.map((r) => [r.label, { ...e[r.label], ...patch }])));

  const create = async () => {
    if (!rows.length || busy) return;
    setBusy(true);
    try {
      const made = await invokeAsSignedIn<Product[]>('product_variant_matrix_create', { parentId: article.id, rows });
      toast({ title: t('productForm.variantsCreated'), description: t('productForm.variantsCreatedBody', { count: made.length, name: article.name }) });
      onClose();
    } catch (e) {
      toast({ title: t('productForm.error'), description: failureMessage(e), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };

  const title = t('productForm.variantsTitle', { name: article.name });
  return (
    <ModalDialog title={title} className="variants-dialog" onClose={onClose}>
      <div className="pf-row">
        <button type="button" onClick={() => setDimensions(PRESETS.clothes)}>
          {t('productForm.presetClothes')}
        </button>
        <button type="button" onClick={() => setDimensions(PRESETS.shoes)}>
          {t('productForm.presetShoes')}
        </button>
      </div>
      {dimensions.map((d, i) => (
        <div key={i} className="pf-row">
          <input aria-label={t('productForm.dimensionName', { n: i + 1 })} value={d.name} onChange={(e) => setDim(i, { name: e.target.value })} />
          <input aria-label={t('productForm.dimensionValues', { n: i + 1 })} value={d.values} onChange={(e) => setDim(i, { values: e.target.value })} />
          <button type="button" onClick={() => setDimensions((l) => l.filter((_, j) => j !== i))}>
            ×
          </button>
        </div>
      ))}
      {dimensions.length < MAX_DIMENSIONS && (
        <button type="button" onClick={() => setDimensions((l) => [...l, { name: '', values: '' }])}>
          {t('productForm.addDimension')}
        </button>
      )}
      {error && (
        <p className="pf-warn" role="alert">
          {error}
        </p>
      )}
      {fresh.existing > 0 && (
        <p className="pf-note" data-testid="variants-existing">
          <strong>{t('productForm.variantsExisting', { count: fresh.existing })}</strong> {t('productForm.variantsExistingHint')}
        </p>
      )}
      {rows.length > 0 && (
        <>
          <div className="pf-row">
            <label>
              {t('productForm.priceAll')} <NumberField value="" min={0} onValueChange={(v) => v !== undefined && applyAll({ price: v })} aria-label={t('productForm.priceAll')} />
            </label>
            <label>
              {t('productForm.stockAll')} <NumberField value="" min={0} onValueChange={(v) => v !== undefined && applyAll({ stock: v })} aria-label={t('productForm.stockAll')} />
            </label>
          </div>
          <table>
            <thead>
              <tr>
                <th>{t('productForm.colVariant')}</th>
                <th>{t('productForm.colSku')}</th>
                <th>{t('productForm.colBarcode')}</th>
                <th>{t('productForm.colPrice')}</th>
                <th>{t('productForm.colStock')}</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <tr key={r.label} data-testid="variant-row">
                  <td>{r.label}</td>
                  <td>
                    <input aria-label={`${r.label} — ${t('productForm.colSku')}`} value={r.sku} onChange={(e) => editRow(r.label, { sku: e.target.value })} />
                  </td>
                  <td>
                    <input aria-label={`${r.label} — ${t('productForm.colBarcode')}`} value={r.barcode} onChange={(e) => editRow(r.label, { barcode: e.target.value })} />
                  </td>
                  <td>
                    <NumberField aria-label={`${r.label} — ${t('productForm.colPrice')}`} value={r.price} min={0} onValueChange={(v) => editRow(r.label, { price: v ?? 0 })} />
                  </td>
                  <td>
                    <NumberField aria-label={`${r.label} — ${t('productForm.colStock')}`} value={r.stock} min={0} onValueChange={(v) => editRow(r.label, { stock: v ?? 0 })} />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <p className="pf-note">
            {t('productForm.inherited')} : {t('productForm.inheritedHint')}
          </p>
        </>
      )}
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('common.cancel')}
        </button>
        <button type="button" className="primary" disabled={!rows.length || !!error || busy} onClick={() => void create()}>
          {t('productForm.createVariants', { count: rows.length })}
        </button>
      </div>
    </ModalDialog>
  );
}
