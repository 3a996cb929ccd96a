// The recipe of a composite article in the product form: its components with
// quantity (and, with more options, waste and yield), the check, the cost.
import { useState } from 'react';
import type { Product } from '../data/catalog_types';
import { useT } from '../i18n/LanguageProvider';
import { recipeProblem, rolledCost, type EditedRecipe } from './assembly_rules';
import { emptyRecipe } from './recipe_sync';
import { isService, stockOptionText } from './stock_rules';

export function RecipeSection({
  productId,
  recipe,
  catalogue,
  onChange,
  currency,
}: {
  productId: string;
  recipe: EditedRecipe | null;
  catalogue: readonly Product[];
  onChange: (r: EditedRecipe | null) => void;
  currency: string;
}) {
  const { t, formats } = useT();
  const [more, setMore] = useState(false);
  if (!recipe) {
    return (
      <div className="recipe-section">
        <h3>{t('stock.recipe.title')}</h3>
        <button type="button" onClick={() => onChange(emptyRecipe())}>
          {t('stock.recipe.start')}
        </button>
      </div>
    );
  }
  const showMore = more || recipe.outputQuantity !== 1 || recipe.lines.some((l) => l.wastePercent > 0);
  const byId = new Map(catalogue.map((p) => [p.id, p]));
  const choices = catalogue.filter((p) => p.isActive && !isService(p) && p.id !== productId);
  const problem = recipeProblem(recipe, productId);
  const cost = rolledCost(recipe, (id) => byId.get(id)?.cost ?? 0);
  const setLine = (i: number, patch: Partial<EditedRecipe['lines'][number]>) =>
    onChange({ ...recipe, lines: recipe.lines.map((l, j) => (j === i ? { ...l, ...patch } : l)) });
  const num = (v: string) => (v.trim() === '' ? NaN : Number(v.replace(',', '.')));
  return (
    <div className="recipe-section" data-testid="recipe" data-tour="composition.section">
      <h3>{t('stock.recipe.title')}</h3>
      {recipe.lines.map((l, i) => (
        <div key={i} className="stock-row recipe-line">
          <select aria-label={`${t('stock.asm.component')} ${i + 1}`} value={l.productId} onChange={(e) => setLine(i, { productId: e.target.value })}>
            <option value="">{t('stock.adjust.pick')}</option>
            {choices.map((p) => (
              <option key={p.id} value={p.id}>
                {stockOptionText(p.name, p.sku, t('stock.adjust.stockOf', { stock: formats.quantity(p.stock) }))}
              </option>
            ))}
          </select>
          <input className="count-input" inputMode="decimal" aria-label={`${t('stock.col.quantity')} ${i + 1}`} defaultValue={String(l.quantity)} onChange={(e) => setLine(i, { quantity: num(e.target.value) })} />
          <span className="muted">{byId.get(l.productId)?.unit ?? ''}</span>
          {showMore && (
            <label className="switch">
              {t('stock.recipe.waste')}
              <input className="count-input" inputMode="decimal" aria-label={`${t('stock.recipe.waste')} ${i + 1}`} defaultValue={String(l.wastePercent)} onChange={(e) => setLine(i, { wastePercent: num(e.target.value) })} />
            </label>
          )}
          {recipe.lines.length > 1 && (
            <button type="button" className="quiet" aria-label={`${t('stock.recipe.remove')} ${i + 1}`} onClick={() => onChange({ ...recipe, lines: recipe.lines.filter((_, j) => j !== i) })}>
              ✕
            </button>
          )}
        </div>
      ))}
      <div className="stock-row">
        <button type="button" onClick={() => onChange({ ...recipe, lines: [...recipe.lines, { productId: '', quantity: 1, wastePercent: 0 }] })}>
          {t('stock.recipe.add')}
        </button>
        {!showMore && (
          <button type="button" className="quiet" onClick={() => setMore(true)}>
            {t('stock.recipe.more')}
          </button>
        )}
        {showMore && (
          <label className="switch">
            {t('stock.recipe.yield')}
            <input className="count-input" inputMode="decimal" aria-label={t('stock.recipe.yield')} defaultValue={String(recipe.outputQuantity)} onChange={(e) => onChange({ ...recipe, outputQuantity: num(e.target.value) })} />
          </label>
        )}
      </div>
      {problem ? (
        <p className="error" role="alert">{t(`stock.recipe.${problem}`)}</p>
      ) : (
        <p className="muted" data-tour="composition.cost">{t('stock.recipe.cost', { amount: `${formats.amount(cost)} ${currency}` })}</p>
      )}
      <button type="button" className="quiet" onClick={() => onChange(null)}>
        {t('stock.recipe.drop')}
      </button>
    </div>
  );
}
