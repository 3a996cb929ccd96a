// "Créer un produit et l’ajouter à l’achat": the sheet of an article the
// shop does not have yet. Every keystroke goes into the draft (autosaved
// with it); creating the article adds its line and clears the sheet.
import { useEffect, useMemo, useState } from 'react';
import type { Product } from '../data/catalog_types';
import { callCore } from '../data/commands';
import { useT } from '../i18n/LanguageProvider';
import { isLiveFamily, type ProductFamily } from '../products/family_rules';
import { followNewDefaults, newDefaultsStore } from '../products/NewDefaultsDialog';
import { familyDefaults } from '../products/new_defaults';
import { newProductId } from '../products/form/product_rules';
import { saveProduct } from '../products/form/save_product';
import { useToast } from '../shell/Toasts';
import { saveFamily } from '../products/catalogue_writes';
import {
  NEW_FAMILY,
  sheetFamily,
  sheetLine,
  sheetNotices,
  sheetProblems,
  sheetProduct,
  similarArticles,
  type NewArticleSheet,
  type SheetField,
} from './new_article';
import { localDay, type DraftLine } from './purchase_rules';

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function NewArticleSheetForm({
  sheet,
  products,
  families,
  supplierName,
  user,
  onChange,
  onCreated,
}: {
  sheet: NewArticleSheet;
  products: readonly Product[];
  families: readonly ProductFamily[];
  supplierName: string | null;
  user: { id: string; name: string } | undefined;
  onChange: (next: NewArticleSheet | null) => void;
  onCreated: (line: DraftLine, product: Product) => void;
}) {
  const { t } = useT();
  const toast = useToast();
  const [tried, setTried] = useState(false);
  const [busy, setBusy] = useState(false);
  useEffect(followNewDefaults, []);
  const codesInUse = useMemo(() => {
    const set = new Set<string>();
    for (const p of products) {
      for (const c of p.barcodes ?? []) if (c.trim()) set.add(c.trim());
      if (p.barcode?.trim()) set.add(p.barcode.trim());
    }
    return set;
  }, [products]);
  const problems = sheetProblems(sheet, codesInUse, localDay());
  const notices = sheetNotices(sheet);
  const similar = useMemo(() => similarArticles(sheet.name, products), [sheet.name, products]);
  const live = useMemo(() => families.filter(isLiveFamily), [families]);
  const set = (patch: Partial<NewArticleSheet>) => onChange({ ...sheet, ...patch });

  const problem = (field: SheetField) =>
    tried && problems[field] ? (
      <span className="error small" role="alert">
        {t(`pu.na.err.${problems[field]}`)}
      </span>
    ) : null;
  const text = (field: keyof NewArticleSheet, label: string, extra: Partial<React.InputHTMLAttributes<HTMLInputElement>> = {}) => (
    <input aria-label={t(label)} value={String(sheet[field])} onChange={(e) => set({ [field]: e.target.value })} {...extra} />
  );

  const create = async () => {
    setTried(true);
    if (busy || Object.keys(problems).length > 0) return;
    setBusy(true);
    try {
      const choice = sheetFamily(sheet, live);
      const family =
        'create' in choice
          ? await saveFamily({ id: '', name: choice.create, color: '#64748b', rank: live.length, visible: true, favourite: false, parentId: null, archivedAt: null, mergedIntoId: null })
          : choice.family;
      const draft = sheetProduct(sheet, sheet.productId || newProductId(), familyDefaults(newDefaultsStore.value, family?.id ?? null), family, supplierName);
      const outcome = await saveProduct(
        { draft, original: null, catalogue: products },
        { invoke: (name, args) => callCore(name, args), actor: user },
      );
      if (outcome.status === 'refused') {
        toast({
          title: t('pu.na.failed'),
          description: t(outcome.refusal.kind === 'noName' ? 'pu.na.err.nameRequired' : 'pu.na.err.barcodeTaken'),
          variant: 'destructive',
        });
        return;
      }
      onCreated(sheetLine(sheet, outcome.product), outcome.product);
      toast({ title: t('pu.na.created', { name: outcome.product.name }) });
    } catch (e) {
      toast({ title: t('pu.na.failed'), description: errorText(e), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };

  return (
    <fieldset className="new-article" data-testid="new-article">
      <legend>{t('pu.na.open')}</legend>
      <p className="muted small">{t('pu.na.help')}</p>
      <div className="purchase-grid">
        <label className="wide">
          {t('pu.na.name')}
          {text('name', 'pu.na.name')}
          {problem('name')}
        </label>
        <label>
          {t('pu.na.barcode')}
          {text('barcode', 'pu.na.barcode', { inputMode: 'numeric' })}
          {problem('barcode')}
        </label>
        <label>
          {t('pu.na.extraBarcodes')}
          {text('extraBarcodes', 'pu.na.extraBarcodes')}
        </label>
        <label>
          {t('pu.na.family')}
          <select aria-label={t('pu.na.family')} value={sheet.familyId} onChange={(e) => set({ familyId: e.target.value })}>
            <option value="">{t('pu.na.noFamily')}</option>
            {live.map((f) => (
              <option key={f.id} value={f.id}>
                {f.name}
              </option>
            ))}
            <option value={NEW_FAMILY}>{t('pu.na.newFamily')}</option>
          </select>
        </label>
        {sheet.familyId === NEW_FAMILY && (
          <label>
            {t('pu.na.newFamilyName')}
            {text('newFamily', 'pu.na.newFamilyName')}
          </label>
        )}
        <label>
          {t('pu.na.brand')}
          {text('brand', 'pu.na.brand')}
        </label>
        <label>
          {t('pu.na.sku')}
          {text('sku', 'pu.na.sku')}
        </label>
      </div>
      {similar.length > 0 && (
        <p className="muted small" data-testid="similar-articles">
          {t('pu.na.similar')} {similar.map((p) => p.name).join(' · ')}
        </p>
      )}
      <div className="purchase-grid">
        <label>
          {t('pu.na.costMode')}
          <select aria-label={t('pu.na.costMode')} value={sheet.costMode} onChange={(e) => set({ costMode: e.target.value as NewArticleSheet['costMode'] })}>
            <option value="unit">{t('pu.lines.unitPrice')}</option>
            <option value="case">{t('pu.na.casePrice')}</option>
          </select>
        </label>
        <label>
          {t('pu.na.cost')}
          {text('cost', 'pu.na.cost', { inputMode: 'decimal' })}
          {problem('cost')}
        </label>
        <label>
          {t('pu.na.unitsPerCase')}
          {text('unitsPerCase', 'pu.na.unitsPerCase', { inputMode: 'numeric' })}
          {problem('unitsPerCase')}
        </label>
        <label>
          {t('pu.na.salePrice')}
          {text('salePrice', 'pu.na.salePrice', { inputMode: 'decimal' })}
          {problem('salePrice')}
        </label>
        <label>
          {t('pu.na.vat')}
          {text('vatRate', 'pu.na.vat', { inputMode: 'decimal' })}
          {problem('vatRate')}
        </label>
        <label>
          {t('pu.na.wholesale')}
          {text('wholesalePrice', 'pu.na.wholesale', { inputMode: 'decimal' })}
          {problem('wholesale')}
        </label>
        <label>
          {t('pu.na.wholesaleMin')}
          {text('wholesaleMin', 'pu.na.wholesaleMin', { inputMode: 'decimal' })}
        </label>
      </div>
      <div className="purchase-grid">
        <label>
          {t('pu.na.cases')}
          {text('cases', 'pu.na.cases', { inputMode: 'numeric' })}
          {problem('cases')}
        </label>
        <label>
          {t('pu.na.loose')}
          {text('loose', 'pu.na.loose', { inputMode: 'decimal' })}
          {problem('quantity')}
        </label>
        <label>
          {t('pu.lines.expiry')}
          <input type="date" aria-label={t('pu.lines.expiry')} value={sheet.expiryDate} onChange={(e) => set({ expiryDate: e.target.value, pastConfirmed: false })} />
          {problem('expiry')}
        </label>
        {problems.expiry && (
          <label className="switch">
            <input type="checkbox" checked={sheet.pastConfirmed} onChange={(e) => set({ pastConfirmed: e.target.checked })} />
            {t('pu.na.confirmPast')}
          </label>
        )}
      </div>
      {notices.map((n) => (
        <div key={n} className="warning small">
          {t(`pu.na.notice.${n}`)}
        </div>
      ))}
      <div className="dialog-buttons">
        <button type="button" onClick={() => onChange(null)}>
          {t('pu.na.abandon')}
        </button>
        <button type="button" onClick={() => set({ parked: true })}>
          {t('pu.na.later')}
        </button>
        <button type="button" className="primary" disabled={busy} onClick={() => void create()}>
          {t('pu.na.create')}
        </button>
      </div>
    </fieldset>
  );
}
