// The production log: every numbered build and break, the composite articles
// with their build/break door, and the older recipes that can be archived.
import { Fragment, useMemo, useState } from 'react';
import type { Product } from '../data/catalog_types';
import { useT } from '../i18n/LanguageProvider';
import { useMoney } from '../shell/money';
import { errorText } from '../products/catalogue_writes';
import { useToast } from '../shell/Toasts';
import { useUserStore } from '../signin/UserStoreProvider';
import { AssemblyDialog } from './AssemblyDialog';
import { currentRecipes, type Recipe } from './assembly_rules';
import { useStamp } from './journal_texts';
import { archiveRecipe, loadDocuments, loadRecipes, useLoaded } from './stock_data';

export function ProductionPanel({
  products,
  catalogueVersion,
  onShowComposites,
  onNewComposite,
}: {
  products: readonly Product[];
  catalogueVersion: number;
  onShowComposites: () => void;
  onNewComposite: () => void;
}) {
  const { t, formats } = useT();
  const { money } = useMoney();
  const toast = useToast();
  const stamp = useStamp();
  const { currentUser } = useUserStore();
  const recipes = useLoaded(loadRecipes, catalogueVersion, 'Failed to load compositions: recipes');
  const documents = useLoaded(loadDocuments, catalogueVersion, 'Failed to load compositions: documents');
  const byId = useMemo(() => new Map(products.map((p) => [p.id, p])), [products]);
  const { current, older } = useMemo(() => currentRecipes(recipes.items), [recipes.items]);
  const [open, setOpen] = useState<string | null>(null);
  const [assembling, setAssembling] = useState<Recipe | null>(null);

  return (
    <section className="stock-panel" data-tour="production.log">
      <h3>{t('stock.prod.title')}</h3>
      <p className="muted">{t('stock.prod.intro')}</p>
      <div className="stock-row">
        <button type="button" onClick={onShowComposites}>{t('stock.prod.showComposites', { count: current.size })}</button>
        <button type="button" onClick={onNewComposite}>{t('stock.prod.newComposite')}</button>
      </div>
      {current.size > 0 && (
        <ul className="composite-list">
          {[...current.values()].map((r) => (
            <li key={r.id} data-composite={r.outputProductId}>
              <strong>{r.outputProductName}</strong>{' '}
              <span className="muted">{formats.quantity(byId.get(r.outputProductId)?.stock ?? 0)}</span>{' '}
              <button type="button" onClick={() => setAssembling(r)}>{t('stock.asm.open')}</button>
            </li>
          ))}
        </ul>
      )}
      {(recipes.error || documents.error) && <p className="error">{t('stock.prod.loadFailed')}</p>}
      {documents.items.length === 0 ? (
        <p className="muted">{t('stock.prod.empty')}</p>
      ) : (
        <table className="stock-table" data-testid="production">
          <thead>
            <tr>
              <th>{t('stock.col.date')}</th>
              <th>{t('stock.prod.document')}</th>
              <th>{t('stock.prod.operation')}</th>
              <th>{t('stock.col.article')}</th>
              <th className="right">{t('stock.col.quantity')}</th>
              <th className="right">{t('stock.loss.cost')}</th>
              <th>{t('stock.prod.by')}</th>
            </tr>
          </thead>
          <tbody>
            {documents.items.map((d) => (
              <Fragment key={d.id}>
                <tr className="clickable" onClick={() => setOpen(open === d.id ? null : d.id)}>
                  <td>{stamp(d.createdAt)}</td>
                  <td className="num">{d.documentNumber}</td>
                  <td>{d.kind === 'build' ? t('stock.prod.build') : t('stock.prod.break')}</td>
                  <td>{d.outputProductName}</td>
                  <td className="right num">{formats.quantity(d.outputQuantity)}</td>
                  <td className="right num">{money(d.totalCost)}</td>
                  <td>{d.userName || '—'}</td>
                </tr>
                {open === d.id && (
                  <tr className="sub-row">
                    <td colSpan={7}>
                      <ul>
                        {d.lines.map((l) => (
                          <li key={l.productId}>
                            {l.productName} {l.stockDelta > 0 ? '+' : ''}{formats.quantity(l.stockDelta)}
                          </li>
                        ))}
                      </ul>
                      {d.note && <p className="muted">{d.note}</p>}
                    </td>
                  </tr>
                )}
              </Fragment>
            ))}
          </tbody>
        </table>
      )}
      {older.length > 0 && (
        <>
          <h4>{t('stock.prod.older')}</h4>
          <ul>
            {older.map((r) => (
              <li key={r.id}>
                {r.outputProductName} <span className="muted">v{r.version}</span>{' '}
                <button
                  type="button"
                  className="quiet"
                  onClick={async () => {
                    try {
                      await archiveRecipe(r.id, currentUser?.id ?? '');
                      recipes.reload();
                    } catch (e) {
                      toast({ title: t('stock.asm.refused'), description: errorText(e), variant: 'destructive' });
                    }
                  }}
                >
                  {t('stock.prod.archive')}
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
      {assembling && (
        <AssemblyDialog
          recipe={assembling}
          byId={byId}
          onClose={() => setAssembling(null)}
          onDone={() => {
            setAssembling(null);
            recipes.reload();
            documents.reload();
          }}
        />
      )}
    </section>
  );
}
