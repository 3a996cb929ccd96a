// "Variantes": up to three options of an article (a colour, a size…), the
// combinations that do not exist yet with their price, stock and code, and
// one article made for each.
import { useMemo, useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import type { Product } from '../../data/catalog_types';
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { catalogueCache } from '../../products/catalogue_cache';
import { MAX_DIMENSIONS, combinations, variantRows, type Dimension } from '../../products/form/variant_grid';
import { useCatalogue } from '../../products/use_catalogue';
import { useToast } from '../../shell/Toasts';
import type { VariantLink } from '../../purchases/variants';
import { ON_PC_KEY, useLinked } from '../kit/linked';
import { Field, PhonePage, useLoaded } from '../kit/ui';
import { readQuantity, variantProblem, type VariantEntry } from './catalogue_rules';

export default function VariantsPage() {
  const { id = '' } = useParams();
  const { t } = useT();
  const navigate = useNavigate();
  const toast = useToast();
  const linked = useLinked();
  const { products } = useCatalogue();
  const parent = products.find((p) => p.id === id);
  const links = useLoaded(async () => (await callCore<VariantLink[]>('purchase_variants_list')) ?? [], [], 'the variants');
  const [dimensions, setDimensions] = useState<Dimension[]>([{ name: '', values: '' }]);
  const [edits, setEdits] = useState<Record<string, Partial<VariantEntry>>>({});
  const [skipped, setSkipped] = useState<Set<string>>(new Set());
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);

  const existing = useMemo(() => new Set((links.data ?? []).filter((l) => l.parentId === id).map((l) => l.label.toLowerCase())), [links.data, id]);
  const grid = useMemo(() => combinations(dimensions), [dimensions]);
  const all = grid.ok ? grid.combinations : [];
  const fresh = all.filter((c) => !existing.has(c.label.toLowerCase()));
  const already = all.length - fresh.length;
  const entries: VariantEntry[] = fresh
    .filter((c) => !skipped.has(c.label))
    .map((c) => ({ label: c.label, attributes: c.attributes, price: String(parent?.price ?? 0), stock: '', code: '', ...edits[c.label] }));

  if (!parent) return <PhonePage title={t('pcat.variants')} parent="/m/produits">{null}</PhonePage>;

  const edit = (label: string, patch: Partial<VariantEntry>) => {
    setEdits({ ...edits, [label]: { ...edits[label], ...patch } });
    setProblem(undefined);
  };
  const setDim = (i: number, patch: Partial<Dimension>) => setDimensions(dimensions.map((d, j) => (j === i ? { ...d, ...patch } : d)));

  const create = async () => {
    if (linked) return;
    const p = variantProblem(entries, products);
    if (p) {
      setProblem(
        p.kind === 'price'
          ? t('pcat.variants.price', { name: p.name })
          : p.kind === 'stock'
            ? t('pcat.variants.stock', { name: p.name })
            : p.kind === 'taken'
              ? t('pcat.variants.taken', { code: p.code, name: p.name })
              : t('pcat.variants.twice', { code: p.code }),
      );
      return;
    }
    const base = variantRows(
      entries.map((e) => ({ label: e.label, attributes: e.attributes })),
      parent,
    );
    const rows = base.map((r, i) => ({
      ...r,
      price: readQuantity(entries[i].price) ?? parent.price,
      stock: entries[i].stock.trim() === '' ? 0 : (readQuantity(entries[i].stock) ?? 0),
      barcode: entries[i].code.trim(),
    }));
    setBusy(true);
    try {
      const made = (await callCore<Product[]>('product_variant_matrix_create', { parentId: parent.id, rows })) ?? [];
      void catalogueCache().reload();
      toast({ title: t('pcat.variants.made', { n: made.length }) });
      navigate(`/m/produits/${encodeURIComponent(parent.id)}`, { replace: true });
    } catch (error) {
      logEntry('warn', '[phone] creating variants failed', { error: String(error) });
      setProblem(t('pcat.variants.failed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <PhonePage
      title={t('pcat.variants')}
      parent={`/m/produits/${encodeURIComponent(parent.id)}`}
      testId="variants-page"
      footer={
        <>
          {problem && (
            <p className="ps-error" role="alert">
              {problem}
            </p>
          )}
          {/* A linked phone's variants are the PC's to make: sent from here they reached it as articles of their own, with no parent, and a copy of the shop offered them to be made again. */}
          {linked && <p className="ps-note">{t(ON_PC_KEY)}</p>}
          <button type="button" className="primary" disabled={busy || linked || entries.length === 0} onClick={() => void create()}>
            {t('pcat.variants.create', { n: entries.length })}
          </button>
        </>
      }
    >
      <p className="muted">{parent.name}</p>
      {dimensions.map((d, i) => (
        <div key={i} className="phone-card" role="group" aria-label={t('pcat.variants.option', { n: i + 1 })}>
          <Field label={t('pcat.variants.optionName')}>
            <input value={d.name} onChange={(e) => setDim(i, { name: e.target.value })} />
          </Field>
          <Field label={t('pcat.variants.values')}>
            <input value={d.values} onChange={(e) => setDim(i, { values: e.target.value })} />
          </Field>
        </div>
      ))}
      {dimensions.length < MAX_DIMENSIONS && (
        <button type="button" onClick={() => setDimensions([...dimensions, { name: '', values: '' }])}>
          {t('pcat.variants.addOption')}
        </button>
      )}
      {!grid.ok && <p className="ps-error">{t(grid.error === 'tooMany' ? 'pcat.variants.tooMany' : 'pcat.variants.sameOption')}</p>}
      {already > 0 && <p className="muted">{t('pcat.variants.already', { n: already })}</p>}
      {all.length > 0 && fresh.length === 0 && <p className="ps-note">{t('pcat.variants.allExist')}</p>}
      <ul className="ps-list">
        {entries.map((e) => (
          <li key={e.label} className="phone-card" role="group" aria-label={e.label}>
            <strong>{e.label}</strong>
            <Field label={t('pcat.price')}>
              <input inputMode="decimal" value={e.price} onChange={(ev) => edit(e.label, { price: ev.target.value })} />
            </Field>
            <Field label={t('pcat.stock')}>
              <input inputMode="decimal" value={e.stock} onChange={(ev) => edit(e.label, { stock: ev.target.value })} />
            </Field>
            <Field label={t('pcat.form.code')}>
              <input inputMode="numeric" value={e.code} onChange={(ev) => edit(e.label, { code: ev.target.value })} />
            </Field>
            <button type="button" onClick={() => setSkipped(new Set([...skipped, e.label]))}>
              {t('pcat.variants.skip', { name: e.label })}
            </button>
          </li>
        ))}
      </ul>
      {skipped.size > 0 && (
        <button type="button" onClick={() => setSkipped(new Set())}>
          {t('pcat.variants.restore', { n: skipped.size })}
        </button>
      )}
    </PhonePage>
  );
}
