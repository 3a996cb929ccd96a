// "Fabriquer {name}" / "Défaire {name}": a quantity, the components it moves,
// the maximum the stock allows, then the numbered document.
import { useMemo, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import type { Product } from '../data/catalog_types';
import { useT } from '../i18n/LanguageProvider';
import { errorText } from '../products/catalogue_writes';
import { useToast } from '../shell/Toasts';
import { useUserStore } from '../signin/UserStoreProvider';
import { typedNumber } from './AdjustDialog';
import { assemblyPlan, maxBreaks, maxBuilds, planBlock, type AssemblyKind, type Recipe } from './assembly_rules';
import { assemblyOfOpening } from './stock_data';

export function AssemblyDialog({ recipe, byId, onClose, onDone }: { recipe: Recipe; byId: ReadonlyMap<string, Product>; onClose: () => void; onDone: () => void }) {
  const { t, formats } = useT();
  const toast = useToast();
  const { currentUser } = useUserStore();
  const [kind, setKind] = useState<AssemblyKind>('build');
  const [typed, setTyped] = useState('1');
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  // One document per opening of the dialog, whatever is edited between tries.
  const [post] = useState(() => assemblyOfOpening());
  const n = typedNumber(typed) ?? NaN;
  const composite = byId.get(recipe.outputProductId);
  const compositeStock = composite?.stock ?? 0;
  const stockOf = (id: string, fallback: number) => byId.get(id)?.stock ?? fallback;
  const plan = useMemo(() => assemblyPlan(recipe, kind, n, stockOf), [recipe, kind, n, byId]); // eslint-disable-line react-hooks/exhaustive-deps
  const max = kind === 'build' ? maxBuilds(assemblyPlan(recipe, 'build', 1, stockOf)) : maxBreaks(compositeStock);
  const block = planBlock(plan, kind, n, compositeStock);
  const unitOf = (id: string) => byId.get(id)?.unit ?? '';
  const name = recipe.outputProductName;

  const confirm = async () => {
    if (block || busy) return;
    setBusy(true);
    try {
      const doc = await post({ recipeId: recipe.id, kind, outputQuantity: n, note: note.trim() === '' ? null : note.trim(), userId: currentUser?.id ?? '', userName: currentUser?.name ?? '' });
      toast({ title: t('stock.asm.done', { number: doc.documentNumber }) });
      onDone();
    } catch (e) {
      toast({ title: t('stock.asm.refused'), description: errorText(e), variant: 'destructive' });
      setBusy(false);
    }
  };

  return (
    <ModalDialog title={t(kind === 'build' ? 'stock.asm.buildTitle' : 'stock.asm.breakTitle', { name })} className="stock-dialog assembly-dialog" onClose={onClose} tour="build.dialog">
      <div className="tabs" role="tablist">
        <button type="button" role="tab" aria-selected={kind === 'build'} onClick={() => setKind('build')}>{t('stock.asm.tabBuild')}</button>
        <button type="button" role="tab" aria-selected={kind === 'break'} onClick={() => setKind('break')}>{t('stock.asm.tabBreak')}</button>
      </div>
      <label className="field">
        <span>{t(kind === 'build' ? 'stock.asm.buildQuantity' : 'stock.asm.breakQuantity')}</span>
        <input inputMode="decimal" value={typed} onChange={(e) => setTyped(e.target.value)} />
      </label>
      <button type="button" className="quiet" onClick={() => setTyped(String(max))}>
        {kind === 'build' ? t('stock.asm.maxBuild', { count: max }) : t('stock.asm.maxBreak', { count: max })}
      </button>
      <table className="stock-table" data-testid="assembly-plan" data-tour="build.plan">
        <thead>
          <tr>
            <th>{t('stock.asm.component')}</th>
            <th className="right">{t(kind === 'build' ? 'stock.asm.needed' : 'stock.asm.recovered')}</th>
            <th className="right">{t('stock.asm.inStock')}</th>
            <th className="right">{t('stock.asm.after')}</th>
          </tr>
        </thead>
        <tbody>
          {plan.map((l) => (
            <tr key={l.productId} data-component={l.productId} className={l.after < -0.000001 ? 'short' : undefined}>
              <td>{l.name}</td>
              <td className="right num">{kind === 'build' ? '−' : '+'}{formats.quantity(l.moved)} {unitOf(l.productId)}</td>
              <td className="right num">{formats.quantity(l.stock)}</td>
              <td className="right num">{formats.quantity(l.after)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {block && block.kind !== 'quantity' && (
        <p className="error" role="alert">
          {block.kind === 'short'
            ? t('stock.asm.short', { amount: formats.quantity(block.amount), name: block.name })
            : t('stock.asm.over', { count: formats.quantity(block.stock) })}
        </p>
      )}
      <label className="field">
        <span>{t('stock.asm.note')}</span>
        <input value={note} onChange={(e) => setNote(e.target.value)} />
      </label>
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>{t('common.cancel')}</button>
        <button type="button" className="primary" disabled={block !== null || busy} onClick={() => void confirm()}>{t('stock.asm.confirm')}</button>
      </div>
    </ModalDialog>
  );
}
