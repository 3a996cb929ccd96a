// The purchase draft editor in three steps: supplier and invoice, the lines
// received, the amounts and the payment. Every change goes back to the
// screen, which keeps the draft and saves it.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Product, ProductFamily } from '../data/catalog_types';
import type { Contact } from '../contacts/contact_rules';
import { useT } from '../i18n/LanguageProvider';
import { useMoney } from '../shell/money';
import { blankSheet, sheetOf, type NewArticleSheet } from './new_article';
import { NewArticleSheetForm } from './NewArticleSheet';
import { LowStockPanel } from './LowStockPanel';
import { NO_SUPPLIER, searchArticles } from './low_stock';
import { familyArticleIds } from './purchase_columns';
import { familyLabel, isLiveFamily } from '../products/family_rules';
import { catalogueArrived } from '../products/use_catalogue';
import { variantChoice, type VariantLink } from './variants';
import { returnValue, type EditorMode } from './purchase_sessions';
import { ScanDialog } from '../reading/ScanDialog';
import type { DocumentScanSettings } from '../reading/scan_client';
import { loadDocumentScanSettings } from '../reading/scan_transport';
import {
  invoiceNet,
  lineQuantity,
  lineTotal,
  linesTotal,
  localDay,
  patchedLine,
  readAmount,
  repeatsOf,
  splitLanded,
  type DraftLine,
  type LandedCharge,
  type PurchaseDraft,
} from './purchase_rules';

export type SaveState = 'saved' | 'saving' | 'failed' | 'unsaved';

const KINDS: LandedCharge['kind'][] = ['freight', 'customs', 'handling', 'other'];
const BASES: LandedCharge['basis'][] = ['quantity', 'value', 'weight'];

/** The net of a draft, as shown and as sent. */
export function draftNet(d: PurchaseDraft): number {
  const terms = d.items.terms;
  return invoiceNet(linesTotal(d.items.lines), d.discount, terms.tax_rate ?? 0, terms.additional_costs ?? 0);
}

function lineFor(p: Product): DraftLine {
  const pack = p.packSize > 1 ? p.packSize : 1;
  return {
    productId: p.id,
    name: p.name,
    quantity: pack > 1 ? pack : 1,
    unitCost: p.cost ?? 0,
    cases: pack > 1 ? 1 : 0,
    unitsPerCase: pack,
    looseUnits: pack > 1 ? 0 : 1,
    expiryDate: null,
    salePrice: null,
    wholesalePrice: null,
  };
}

function NumberInput({ value, onChange, label, testId }: { value: number; onChange: (n: number) => void; label: string; testId?: string }) {
  const [text, setText] = useState(String(value));
  const shown = readAmount(text) === value ? text : String(value);
  return (
    <input
      aria-label={label}
      data-testid={testId}
      inputMode="decimal"
      value={shown}
      onChange={(e) => {
        setText(e.target.value);
        const n = readAmount(e.target.value);
        onChange(Number.isFinite(n) ? n : Number.NaN);
      }}
    />
  );
}

/** The line's target: the main article or one of its variants, and a new variant made on the spot. */
function LineVariant({
  line,
  links,
  nameOf,
  onTarget,
  onCreate,
}: {
  line: DraftLine;
  links: readonly VariantLink[];
  nameOf: (id: string) => string;
  onTarget: (productId: string, name: string) => void;
  onCreate: (label: string, barcode: string) => Promise<void>;
}) {
  const { t } = useT();
  const [form, setForm] = useState<{ label: string; barcode: string; busy: boolean } | null>(null);
  const choice = variantChoice(line.productId, links);
  const parentName = nameOf(choice.parentId) || line.name;
  const create = async () => {
    if (!form || form.busy || !form.label.trim()) return;
    setForm({ ...form, busy: true });
    try {
      await onCreate(form.label.trim(), form.barcode.trim());
      setForm(null);
    } catch {
      setForm((f) => (f ? { ...f, busy: false } : f));
    }
  };
  return (
    <div className="line-variant small">
      {choice.isVariant && <div className="muted">{t('pu.variant.of', { name: parentName })}</div>}
      {choice.options.length > 1 && (
        <select
          aria-label={t('pu.variant.target', { name: parentName })}
          value={line.productId}
          onChange={(e) => {
            const o = choice.options.find((x) => x.id === e.target.value);
            if (o) onTarget(o.id, nameOf(o.id) || (o.label ? `${parentName} — ${o.label}` : parentName));
          }}
        >
          {choice.options.map((o) => (
            <option key={o.id} value={o.id}>
              {o.label || t('pu.variant.main')}
            </option>
          ))}
        </select>
      )}
      {form ? (
        <span className="row-buttons">
          <input aria-label={t('pu.variant.label')} placeholder={t('pu.variant.labelHint')} value={form.label} onChange={(e) => setForm({ ...form, label: e.target.value })} />
          <input aria-label={t('pu.variant.barcode')} placeholder={t('pu.variant.barcode')} value={form.barcode} onChange={(e) => setForm({ ...form, barcode: e.target.value })} />
          <button type="button" className="primary" disabled={form.busy || !form.label.trim()} onClick={() => void create()}>
            {t('pu.variant.create')}
          </button>
          <button type="button" onClick={() => setForm(null)}>
            {t('pu.cancel')}
          </button>
        </span>
      ) : (
        <button type="button" title={t('pu.variant.new', { name: parentName })} onClick={() => setForm({ label: '', barcode: '', busy: false })}>
          + {t('pu.variant')}
        </button>
      )}
    </div>
  );
}

export function PurchaseEditor({
  draft,
  products,
  suppliers,
  saveState,
  busy,
  onChange,
  onCreateSupplier,
  onReceive,
  onCreateOrder,
  onClose,
  onDelete,
  onRetrySave,
  families,
  user,
  onArticleCreated,
  variants,
  onCreateVariant,
  mode = 'draft',
  limits = [],
  onApply,
}: {
  /** A draft to receive, or a received purchase being corrected or partly returned. */
  mode?: EditorMode;
  /** In a return, the most each line can send back. */
  limits?: readonly number[];
  onApply?: () => void;
  variants: readonly VariantLink[];
  onCreateVariant: (parentId: string, label: string, barcode: string) => Promise<{ id: string; name: string }>;
  draft: PurchaseDraft;
  products: readonly Product[];
  families: readonly ProductFamily[];
  user: { id: string; name: string } | undefined;
  onArticleCreated: (line: DraftLine) => void;
  suppliers: readonly Contact[];
  saveState: SaveState;
  busy: boolean;
  /**
   * Every change goes back as an update of the draft as it is then, not as
   * this render saw it: a supplier set after a save and a line scanned in
   * the same moment both stay.
   */
  onChange: (update: (d: PurchaseDraft) => PurchaseDraft) => void;
  onCreateSupplier: (name: string) => void;
  onReceive: () => void;
  onCreateOrder: () => void;
  onClose: () => void;
  onDelete: () => void;
  onRetrySave: () => void;
}) {
  const { t, formats } = useT();
  const { money } = useMoney();
  const [supplierText, setSupplierText] = useState(draft.supplierName ?? '');
  const [pickerOpen, setPickerOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [removed, setRemoved] = useState<{ line: DraftLine; at: number } | null>(null);
  const [lowOpen, setLowOpen] = useState(false);
  const isDraft = mode === 'draft';
  // Reading a supplier's document is offered once the shop has a key.
  const [reading, setReading] = useState<DocumentScanSettings | null>(null);
  const [scanOpen, setScanOpen] = useState(false);
  const [scanned, setScanned] = useState<number | null>(null);
  useEffect(() => {
    if (!isDraft) return;
    let live = true;
    void loadDocumentScanSettings().then((s) => live && setReading(s));
    return () => {
      live = false;
    };
  }, [isDraft]);
  const returning = mode === 'return';
  // A correction is confirmed by a second click; any change asks again.
  const [confirming, setConfirming] = useState(false);
  useEffect(() => setConfirming(false), [draft]);
  const searchRef = useRef<HTMLInputElement>(null);
  // F2 and Ctrl+Enter go back to the scan field from anywhere in the editor.
  const onEditorKey = (e: React.KeyboardEvent) => {
    if (e.key === 'F2' || (e.key === 'Enter' && (e.ctrlKey || e.metaKey))) {
      e.preventDefault();
      searchRef.current?.focus();
    }
  };
  // Enter in a line's field goes to the same field of the next line, and from the last line to the scan field.
  const onLineKey = (e: React.KeyboardEvent<HTMLTableElement>) => {
    if (e.key !== 'Enter' || e.ctrlKey || e.metaKey || !(e.target instanceof HTMLInputElement)) return;
    const cell = e.target.closest('td');
    const row = cell?.parentElement;
    if (!cell || !row) return;
    e.preventDefault();
    const column = Array.prototype.indexOf.call(row.children, cell);
    const next = row.nextElementSibling?.children[column]?.querySelector('input');
    if (next instanceof HTMLInputElement) next.focus();
    else searchRef.current?.focus();
  };
  const terms = draft.items.terms;
  const lines = draft.items.lines;
  const net = draftNet(draft);
  const today = localDay();

  const set = (patch: Partial<PurchaseDraft>) => onChange((d) => ({ ...d, ...patch }));
  const setTerms = (patch: Partial<PurchaseDraft['items']['terms']>) =>
    onChange((d) => ({ ...d, items: { ...d.items, terms: { ...d.items.terms, ...patch } } }));
  const setLines = (next: DraftLine[]) => onChange((d) => ({ ...d, items: { ...d.items, lines: next } }));
  const sheet = sheetOf(draft.items.productCreation);
  const setSheet = (next: NewArticleSheet | null) => onChange((d) => ({ ...d, items: { ...d.items, productCreation: next } }));
  const setLine = (i: number, patch: Partial<DraftLine>) => setLines(lines.map((l, k) => (k === i ? patchedLine(l, patch) : l)));

  const matchingSuppliers = useMemo(() => {
    const n = supplierText.trim().toLowerCase();
    return suppliers.filter((s) => s.name.toLowerCase().includes(n)).slice(0, 8);
  }, [suppliers, supplierText]);
  const exactSupplier = suppliers.some((s) => s.name.trim().toLowerCase() === supplierText.trim().toLowerCase());

  const [filters, setFilters] = useState({ family: '', supplier: '', outOnly: false });
  const familyArticles = useMemo(() => (filters.family ? familyArticleIds(filters.family, families, products) : null), [filters.family, families, products]);
  const usualSuppliers = useMemo(() => [...new Set(products.map((p) => (p.supplier ?? '').trim()).filter((x) => x !== ''))].sort(), [products]);
  const groups = useMemo(() => {
    const names = new Map(families.map((f) => [f.id, f.name]));
    return searchArticles(products, search, { familyArticles, supplier: filters.supplier, outOnly: filters.outOnly }, (id) => (id ? (names.get(id) ?? null) : null));
  }, [products, families, search, familyArticles, filters.supplier, filters.outOnly]);
  const found = useMemo(() => groups.flatMap((g) => g.articles), [groups]);

  // Added to the lines as they are then: two codes read before the screen
  // draws again give two lines.
  const addLines = (ps: readonly Product[]) => onChange((d) => ({ ...d, items: { ...d.items, lines: [...d.items.lines, ...ps.map(lineFor)] } }));
  const add = (p: Product) => {
    addLines([p]);
    setSearch('');
  };
  const byCode = (code: string) => products.find((p) => (p.barcodes ?? []).includes(code) || p.barcode === code);
  // Codes entered before the catalogue came: added, in their order, once it is there.
  const [held, setHeld] = useState<string[]>([]);
  useEffect(() => {
    if (held.length === 0 || !catalogueArrived()) return;
    setHeld([]);
    const hits = held.map(byCode).filter((p): p is Product => !!p);
    if (hits.length > 0) addLines(hits);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [products, held]);
  // The typed text is read from the field itself: a scanner's Enter can come
  // before the screen has drawn the last character.
  const onSearchKey = (key: string, typed: string) => {
    if (key !== 'Enter') return;
    const code = typed.trim();
    if (code !== '' && !catalogueArrived()) {
      setHeld((h) => [...h, code]);
      setSearch('');
      return;
    }
    const exact = byCode(code);
    if (exact) add(exact);
    else if (found.length === 1) add(found[0]);
  };

  const charges = terms.landed_charges ?? [];
  const landed = charges.length > 0 ? splitLanded(charges, lines, terms.additional_costs ?? 0, terms.line_weights ?? []) : null;
  const setCharge = (i: number, patch: Partial<LandedCharge>) =>
    setTerms({ landed_charges: charges.map((c, k) => (k === i ? { ...c, ...patch } : c)) });
  const nameOf = (id: string) => products.find((p) => p.id === id)?.name ?? '';
  const stockOf = (id: string) => products.find((p) => p.id === id)?.stock ?? 0;
  const supplierBalance = suppliers.find((s) => s.id === draft.supplierId)?.balance ?? 0;

  return (
    <section className="purchase-editor" data-testid="purchase-editor" data-tour="purchase.editor" aria-label={t('pu.editor.title')} onKeyDown={onEditorKey}>
      <header className="purchase-editor-head">
        <h2>{t(isDraft ? 'pu.editor.title' : returning ? 'pu.return.title' : 'pu.correct.title')}</h2>
        {returning && <span className="muted small">{t('pu.return.hint')}</span>}
        {isDraft && (
          <span className={`save-state ${saveState}`} data-testid="save-state">
            {saveState === 'saving' ? t('pu.save.saving') : saveState === 'failed' ? t('pu.save.failed') : saveState === 'saved' ? t('pu.save.saved') : t('pu.save.pending')}
          </span>
        )}
        {isDraft && saveState === 'failed' && (
          <button type="button" onClick={onRetrySave}>
            {t('pu.save.retry')}
          </button>
        )}
      </header>

      <fieldset className="purchase-step" data-tour="purchase.supplier">
        <legend>1. {t(returning ? 'pu.step.returnOrigin' : 'pu.step.supplier')}</legend>
        <div className="purchase-grid">
          <label className="supplier-picker">
            {t('pu.supplier')}
            <input
              value={supplierText}
              disabled={returning}
              placeholder={t('pu.supplier.search')}
              onFocus={() => setPickerOpen(true)}
              onChange={(e) => {
                setSupplierText(e.target.value);
                setPickerOpen(true);
                set({ supplierId: null, supplierName: e.target.value.trim() || null });
              }}
            />
            {pickerOpen && (
              <ul className="picker-list" role="listbox">
                {matchingSuppliers.map((s) => (
                  <li key={s.id}>
                    <button
                      type="button"
                      role="option"
                      aria-selected={s.id === draft.supplierId}
                      onClick={() => {
                        setSupplierText(s.name);
                        setPickerOpen(false);
                        set({ supplierId: s.id, supplierName: s.name });
                      }}
                    >
                      {s.name}
                    </button>
                  </li>
                ))}
                {isDraft && supplierText.trim() !== '' && !exactSupplier && (
                  <li>
                    <button
                      type="button"
                      onClick={() => {
                        setPickerOpen(false);
                        onCreateSupplier(supplierText.trim());
                      }}
                    >
                      {t('pu.supplier.create', { name: supplierText.trim() })}
                    </button>
                  </li>
                )}
              </ul>
            )}
          </label>
          <label>
            {t('pu.invoiceNumber')}
            <input value={terms.invoice_number ?? ''} onChange={(e) => setTerms({ invoice_number: e.target.value })} />
          </label>
          <label>
            {t('pu.documentDate')}
            <input type="date" value={draft.documentDate} onChange={(e) => set({ documentDate: e.target.value })} />
            {draft.documentDate > today && <span className="muted small">{t('pu.documentDate.future')}</span>}
          </label>
          <label>
            {t('pu.dueDate')}
            <input type="date" value={terms.due_date ?? ''} onChange={(e) => setTerms({ due_date: e.target.value })} />
          </label>
          <label className="wide">
            {t('pu.note')}
            <input value={draft.note ?? ''} placeholder={t('pu.note.placeholder')} onChange={(e) => set({ note: e.target.value || null })} />
          </label>
        </div>
      </fieldset>

      <fieldset className="purchase-step" data-tour="purchase.scan">
        <legend>2. {t(returning ? 'pu.step.returnLines' : 'pu.step.lines')}</legend>
        {isDraft && (
        <>
        <div className="article-search">
          <input
            ref={searchRef}
            aria-label={t('pu.lines.search')}
            placeholder={t('pu.lines.search')}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            onKeyDown={(e) => onSearchKey(e.key, e.currentTarget.value)}
          />
          {held.length > 0 && (
            <p className="muted small" role="status" data-testid="purchase-codes-waiting">
              {t('pu.lines.codesWaiting', { count: held.length })}
            </p>
          )}
          {search.trim().length >= 2 && (
            <div className="row-buttons small search-filters">
              <select aria-label={t('pu.filter.family')} value={filters.family} onChange={(e) => setFilters({ ...filters, family: e.target.value })}>
                <option value="">{t('pu.filter.allFamilies')}</option>
                {families.filter(isLiveFamily).map((f) => (
                  <option key={f.id} value={f.id}>
                    {familyLabel(f.name, t)}
                  </option>
                ))}
              </select>
              <select aria-label={t('pu.low.supplier')} value={filters.supplier} onChange={(e) => setFilters({ ...filters, supplier: e.target.value })}>
                <option value="">{t('pu.low.allSuppliers')}</option>
                <option value={NO_SUPPLIER}>{t('pu.low.noSupplier')}</option>
                {usualSuppliers.map((x) => (
                  <option key={x} value={x}>
                    {x}
                  </option>
                ))}
              </select>
              <label className="switch">
                <input type="checkbox" checked={filters.outOnly} onChange={(e) => setFilters({ ...filters, outOnly: e.target.checked })} />
                {t('pu.low.outOnly')}
              </label>
            </div>
          )}
          {found.length > 0 && (
            <ul className="picker-list" role="listbox" aria-label={t('pu.lines.found')}>
              {groups.map((g) => [
                <li key={`family-${g.family ?? ''}`} className="group-row muted small" role="presentation">
                  {g.family ? familyLabel(g.family, t) : t('pu.na.noFamily')}
                </li>,
                ...g.articles.map((p) => (
                  <li key={p.id}>
                    <button type="button" role="option" aria-selected={false} onClick={() => add(p)}>
                      {p.name} <span className="muted small">· {t('pu.lines.stock', { count: formats.quantity(p.stock) })}</span>
                    </button>
                  </li>
                )),
              ])}
            </ul>
          )}
        </div>
        <button type="button" aria-expanded={lowOpen} onClick={() => setLowOpen(!lowOpen)}>
          {t('pu.low.title')}
        </button>
        {reading?.configured && (
          <button type="button" onClick={() => setScanOpen(true)}>
            {t('reading.scan')}
          </button>
        )}
        {scanned !== null && (
          <div className="notice small" role="status" data-testid="scan-added">
            {t('reading.added', { count: scanned })}
          </div>
        )}
        {scanOpen && reading && (
          <ScanDialog
            settings={reading}
            draft={draft}
            products={products}
            suppliers={suppliers}
            onClose={() => setScanOpen(false)}
            onApply={(update, count) => {
              onChange(update);
              setScanned(count);
            }}
          />
        )}
        {lowOpen && <LowStockPanel products={products} families={families} supplierName={draft.supplierName} onAdd={add} />}
        {!sheet && (
          <button type="button" onClick={() => setSheet(blankSheet(found.length === 0 && !/^\d+$/.test(search.trim()) ? search.trim() : ''))}>
            {t('pu.na.open')}
          </button>
        )}
        {sheet?.parked && (
          <div className="notice small" role="status">
            {t('pu.na.pending')}{' '}
            <button type="button" onClick={() => setSheet({ ...sheet, parked: false })}>
              {t('pu.na.resume')}
            </button>
          </div>
        )}
        {sheet && !sheet.parked && (
          <NewArticleSheetForm
            sheet={sheet}
            products={products}
            families={families}
            supplierName={draft.supplierName}
            user={user}
            onChange={setSheet}
            onCreated={(line) => onArticleCreated(line)}
          />
        )}
        </>
        )}
        {removed && (
          <div className="notice small" role="status">
            {t('pu.lines.removed')}{' '}
            <button
              type="button"
              onClick={() => {
                const next = [...lines];
                next.splice(Math.min(removed.at, next.length), 0, removed.line);
                setLines(next);
                setRemoved(null);
              }}
            >
              {t('pu.lines.undo')}
            </button>
          </div>
        )}
        <div className="table-scroll">
          <table className="purchase-lines" data-testid="purchase-lines" onKeyDown={onLineKey}>
            <thead>
              <tr>
                <th>{t('pu.col.article')}</th>
                <th>{t('pu.lines.cases')}</th>
                <th>{t('pu.lines.perCase')}</th>
                <th>{t('pu.lines.units')}</th>
                <th>{t('pu.lines.unitPrice')}</th>
                <th>{t('pu.lines.expiry')}</th>
                <th className="right">{t('pu.col.total')}</th>
                <th className="right">{t('pu.lines.stockAfter')}</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {lines.map((l, i) => {
                const repeats = repeatsOf(lines, i);
                const bad = returning
                  ? lineQuantity(l) > (limits[i] ?? 0) + 1e-9
                    ? t('pu.return.overStock')
                    : ''
                  : !(lineQuantity(l) > 0)
                    ? t('pu.issue.quantity')
                    : !Number.isFinite(l.unitCost) || l.unitCost < 0
                      ? t('pu.issue.cost')
                      : '';
                return (
                  <tr key={i} data-line={i}>
                    <td>
                      {l.name}
                      {returning && <span className="muted small"> (max {formats.quantity(limits[i] ?? 0)})</span>}
                      {isDraft && <LineVariant
                        line={l}
                        links={variants}
                        nameOf={nameOf}
                        onTarget={(productId, name) => setLine(i, { productId, name })}
                        onCreate={async (label, barcode) => {
                          const made = await onCreateVariant(variantChoice(l.productId, variants).parentId, label, barcode);
                          setLine(i, { productId: made.id, name: made.name });
                        }}
                      />}
                      {repeats.length > 0 && <div className="muted small">{t('pu.lines.repeated', { lines: repeats.join(', ') })}</div>}
                      {bad && <div className="error small">{bad}</div>}
                    </td>
                    <td>
                      <NumberInput label={t('pu.lines.cases')} value={l.cases} onChange={(n) => setLine(i, { cases: n })} />
                    </td>
                    <td>
                      <NumberInput label={t('pu.lines.perCase')} value={l.unitsPerCase} onChange={(n) => setLine(i, { unitsPerCase: n })} />
                    </td>
                    <td>
                      <NumberInput label={t('pu.lines.units')} value={l.looseUnits} onChange={(n) => setLine(i, { looseUnits: n })} />
                    </td>
                    <td>
                      <NumberInput label={t('pu.lines.unitPrice')} value={l.unitCost} onChange={(n) => setLine(i, { unitCost: n })} />
                    </td>
                    <td>
                      <input
                        type="date"
                        aria-label={t('pu.lines.expiry')}
                        value={l.expiryDate ?? ''}
                        onChange={(e) => setLine(i, { expiryDate: e.target.value || null })}
                      />
                    </td>
                    <td className="right">{formats.amount(lineTotal(l))}</td>
                    <td className="right">
                      {formats.quantity(stockOf(l.productId))} → {formats.quantity(stockOf(l.productId) + (returning ? -1 : 1) * lineQuantity(l))}
                    </td>
                    <td>
                      {isDraft && <button
                        type="button"
                        aria-label={t('pu.lines.remove')}
                        title={t('pu.lines.remove')}
                        onClick={() => {
                          setRemoved({ line: l, at: i });
                          setTimeout(() => setRemoved((r) => (r && r.line === l ? null : r)), 10_000);
                          setLines(lines.filter((_, k) => k !== i));
                        }}
                      >
                        ✕
                      </button>}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
        <p className="muted small">{t('pu.lines.keys')}</p>
      </fieldset>

      {returning ? (
        <fieldset className="purchase-step">
          <legend>3. {t('pu.step.refund')}</legend>
          <p className="muted small">{t('pu.return.refundHelp')}</p>
          <div className="purchase-grid">
            <div>
              {t('pu.return.value')} <strong data-testid="return-value">{formats.amount(returnValue(draft))}</strong>
            </div>
            <label>
              {t('pu.return.refund')}
              <NumberInput label={t('pu.return.refund')} value={draft.amountPaid} onChange={(n) => set({ amountPaid: n })} />
            </label>
            <label>
              {t('pu.return.refundMethod')}
              <select aria-label={t('pu.return.refundMethod')} value={terms.payment_method || 'cash'} onChange={(e) => setTerms({ payment_method: e.target.value })}>
                <option value="cash">{t('pu.method.cash')}</option>
                <option value="transfer">{t('pu.method.transfer')}</option>
                <option value="cheque">{t('pu.method.cheque')}</option>
              </select>
            </label>
          </div>
        </fieldset>
      ) : (
      <fieldset className="purchase-step" data-tour="purchase.payment">
        <legend>3. {t('pu.step.amounts')}</legend>
        <div className="purchase-grid">
          <div className="purchase-figure" data-testid="lines-total">
            <span className="purchase-figure-label">{t('pu.amount.lines')}</span>
            <strong className="purchase-figure-value">{money(linesTotal(lines))}</strong>
          </div>
          <label>
            {t('pu.amount.discount')}
            <NumberInput label={t('pu.amount.discount')} value={draft.discount} onChange={(n) => set({ discount: n })} />
          </label>
          <label>
            {t('pu.amount.tax')}
            <NumberInput label={t('pu.amount.tax')} value={terms.tax_rate ?? 0} onChange={(n) => setTerms({ tax_rate: n })} />
          </label>
          <label>
            {t('pu.amount.additional')}
            <NumberInput label={t('pu.amount.additional')} value={terms.additional_costs ?? 0} onChange={(n) => setTerms({ additional_costs: n })} />
          </label>
        </div>
        <div className="landed" data-testid="landed">
          {charges.map((c, i) => (
            <div className="landed-row" key={i}>
              <select aria-label={t('pu.landed.kind')} value={c.kind} onChange={(e) => setCharge(i, { kind: e.target.value as LandedCharge['kind'] })}>
                {KINDS.map((k) => (
                  <option key={k} value={k}>
                    {t(`pu.landed.kind.${k}`)}
                  </option>
                ))}
              </select>
              <NumberInput label={t('pu.landed.amount')} value={c.amount} onChange={(n) => setCharge(i, { amount: n })} />
              <select aria-label={t('pu.landed.basis')} value={c.basis} onChange={(e) => setCharge(i, { basis: e.target.value as LandedCharge['basis'] })}>
                {BASES.map((b) => (
                  <option key={b} value={b}>
                    {t(`pu.landed.basis.${b}`)}
                  </option>
                ))}
              </select>
              <button type="button" onClick={() => setTerms({ landed_charges: charges.filter((_, k) => k !== i) })}>
                ✕
              </button>
            </div>
          ))}
          <button type="button" onClick={() => setTerms({ landed_charges: [...charges, { kind: 'freight', amount: 0, basis: 'quantity' }] })}>
            {t('pu.landed.add')}
          </button>
          {landed && !landed.ok && <div className="error small" role="alert">{t(`pu.${landed.error}`)}</div>}
          {landed && landed.ok && (
            <div className="muted small">
              {t('pu.landed.shares')} {landed.shares.map((s) => formats.amount(s)).join(' · ')}
            </div>
          )}
          <p className="muted small">{t('pu.landed.help')}</p>
        </div>
        <div className="purchase-grid">
          <div className="purchase-figure purchase-net">
            <span className="purchase-figure-label">{t('pu.amount.net')}</span>
            <strong className="purchase-figure-value" data-testid="net">{money(net)}</strong>
          </div>
          {isDraft ? (
            <>
              <label>
                {t('pu.payment.method')}
                <select value={terms.payment_method || 'cash'} onChange={(e) => setTerms({ payment_method: e.target.value })}>
                  <option value="cash">{t('pu.method.cash')}</option>
                  <option value="transfer">{t('pu.method.transfer')}</option>
                  <option value="cheque">{t('pu.method.cheque')}</option>
                </select>
              </label>
              <label>
                {t('pu.payment.paid')}
                <NumberInput label={t('pu.payment.paid')} testId="amount-paid" value={draft.amountPaid} onChange={(n) => set({ amountPaid: n })} />
              </label>
              <div className="row-buttons">
                <button type="button" onClick={() => set({ amountPaid: net })}>
                  {t('pu.payment.all')}
                </button>
                <button type="button" onClick={() => set({ amountPaid: 0 })}>
                  {t('pu.payment.credit')}
                </button>
              </div>
            </>
          ) : (
            // What was paid at reception stays as it was: a correction cannot move money.
            <div className="purchase-figure">
              <span className="purchase-figure-label">{t('pu.invoice.atReception')}</span>
              <strong className="purchase-figure-value" data-testid="amount-paid">{money(draft.amountPaid)}</strong>
            </div>
          )}
          {draft.supplierId && (
            <div className="muted small">
              {t('pu.payment.currentDebt')} {money(Math.abs(Math.min(0, supplierBalance)))}
            </div>
          )}
        </div>
        {isDraft && draft.amountPaid > net + 0.01 && <div className="warning small">{t('pu.warn.overpaid')}</div>}
        {!draft.supplierName && draft.amountPaid < net && <div className="warning small">{t('pu.warn.noSupplier')}</div>}
      </fieldset>
      )}

      {!isDraft && (
        <footer className="dialog-buttons purchase-actions">
          <button type="button" onClick={onClose}>
            {t('pu.close')}
          </button>
          <button
            type="button"
            className="primary"
            disabled={busy}
            onClick={() => {
              if (returning || confirming) onApply?.();
              else setConfirming(true);
            }}
          >
            {t(returning ? 'pu.return.confirm' : confirming ? 'pu.correct.confirm' : 'pu.correct.apply')}
          </button>
        </footer>
      )}
      {isDraft && (
      <footer className="dialog-buttons purchase-actions">
        {confirmDelete ? (
          <button type="button" className="danger" onClick={onDelete}>
            {t('pu.delete.confirm')}
          </button>
        ) : (
          <button type="button" onClick={() => setConfirmDelete(true)}>
            {t('pu.delete')}
          </button>
        )}
        <button type="button" onClick={onClose}>
          {t('pu.close')}
        </button>
        <button type="button" disabled={busy} onClick={onCreateOrder}>
          {t('pu.order.create')}
        </button>
        <button type="button" className="primary" data-tour="purchase.validate" disabled={busy} onClick={onReceive}>
          {t('pu.receive')}
        </button>
      </footer>
      )}
    </section>
  );
}
