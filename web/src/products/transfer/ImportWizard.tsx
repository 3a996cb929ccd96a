// "Importer des produits": file, columns, preview, result. The rows that
// pass are sent in one bulk write under the window's session.
import { newId } from '../../data/new_id';
import { useEffect, useMemo, useState } from 'react';
import type { Product, ProductFamily } from '../../data/catalog_types';
import { callCore, invokeAsSignedIn } from '../../data/commands';
import { failureMessage } from '../../data/refusal';
import { catalogueCache } from '../catalogue_cache';
import { FilePicker } from '../../components/FilePicker';
import { ModalDialog } from '../../components/ModalDialog';
import { useT } from '../../i18n/LanguageProvider';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { useToast } from '../../shell/Toasts';
import { useUserStore } from '../../signin/UserStoreProvider';
import { useColumnLabel } from './column_label';
import { PRODUCT_COLUMNS, aliasTable, presetMapping, type ColumnKey } from './product_columns';
import { IMPORT_EXTENSIONS, dataRows, firstCategoryOf, importableFile, planImport, readImportFile, withImportIds, type DuplicateRule, type FileTable, type Mapping } from './product_import';
import '../form/product_form.css';

export interface ImportWizardProps {
  onClose(): void;
  onImported(count: number): void;
}

type Step = 'file' | 'columns' | 'preview' | 'result';
const STEPS: Step[] = ['file', 'columns', 'preview', 'result'];
const SHOWN_ERRORS = 50;

export function ImportWizard(props: ImportWizardProps) {
  const { onClose, onImported } = props;
  const { t } = useT();
  const toast = useToast();
  const { profile } = useStoreProfile();
  const store = useUserStore();
  const labelOf = useColumnLabel();
  const [step, setStep] = useState<Step>('file');
  const [table, setTable] = useState<FileTable | null>(null);
  const [headerRow, setHeaderRow] = useState(true);
  const [mapping, setMapping] = useState<Mapping>([]);
  const [skip, setSkip] = useState(true);
  const [rule, setRule] = useState<DuplicateRule>('barcode');
  const [existing, setExisting] = useState<Product[]>([]);
  // Whether the catalogue has arrived: until then the file would be compared
  // with no article, and the articles already there made a second time.
  const [listed, setListed] = useState(false);
  const [families, setFamilies] = useState<{ id: string; name: string }[]>([]);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ imported: number; skipped: number } | null>(null);

  useEffect(() => {
    catalogueCache()
      .ensureLoaded()
      .then(
        (l) => {
          setExisting([...l]);
          setListed(true);
        },
        () => setExisting([]),
      );
    void callCore<ProductFamily[]>('get_product_families')
      .then((l) => setFamilies(l.filter((f) => !f.archivedAt && !f.mergedIntoId)))
      .catch(() => setFamilies([]));
  }, []);

  const readFile = async (file: File | undefined) => {
    if (!file) return;
    let text: string;
    try {
      const head = new Uint8Array(await file.slice(0, 4096).arrayBuffer());
      if (!importableFile(file.name, head)) {
        toast({ title: t('productTransfer.wrongKind'), variant: 'destructive' });
        return;
      }
      text = await file.text();
    } catch {
      toast({ title: t('productTransfer.empty'), variant: 'destructive' });
      return;
    }
    const r = readImportFile(file.name, text);
    if (!r.ok) {
      if (r.error === 'invalidJson') toast({ title: t('productTransfer.invalidJson'), variant: 'destructive' });
      else if (r.error === 'empty') toast({ title: t('productTransfer.empty'), variant: 'destructive' });
      else if (r.error === 'ignored') toast({ title: t('productTransfer.notAList'), variant: 'destructive' });
      else if (r.error === 'notUtf8') toast({ title: t('productTransfer.notUtf8'), variant: 'destructive' });
      return;
    }
    setTable(r.table);
    setHeaderRow(r.table.headerRow);
    setMapping(presetMapping(r.table.headers, aliasTable(PRODUCT_COLUMNS, labelOf)));
    setStep('columns');
  };

  const mapColumn = (index: number, key: ColumnKey | null) =>
    setMapping((m) => m.map((k, i) => (i === index ? key : key !== null && k === key ? null : k)));

  const categories = profile.catalog.categories ?? [];
  const firstCategory = firstCategoryOf(categories);

  const plan = useMemo(
    () =>
      table
        ? planImport(table, headerRow, mapping, existing, skip ? rule : null, {
            families,
            firstCategory,
            defaultUnit: profile.defaults.productUnit || 'pcs',
          })
        : null,
    [table, headerRow, mapping, existing, skip, rule, families, firstCategory, profile.defaults.productUnit],
  );

  // The new articles' ids are the plan's: "Importer" pressed again after a
  // reply that never came finds the articles the first press made instead of
  // making twins with the same opening stock.
  const planned = useMemo(() => (plan ? withImportIds(plan.products, Date.now()) : []), [plan]);
  // And one request id: pressed again, the import the first press made is
  // answered, not made again over what was sold or received since.
  const requestId = useMemo(() => newId('import'), [planned]);

  const importNow = async () => {
    if (!plan || busy || !listed) return;
    setBusy(true);
    try {
      const products = planned;
      const actor = store.currentUser;
      if (products.length > 0)
        await invokeAsSignedIn<number>('bulk_import_products', { products, actorId: actor?.id ?? null, actorName: actor?.name ?? null, requestId });
      setResult({ imported: products.length, skipped: plan.rowCount - products.length });
      setStep('result');
    } catch (e) {
      toast({ title: t('productTransfer.importFailed'), description: failureMessage(e) || t('productTransfer.importFailedBody'), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };

  // Leaving the result step tells the caller what was written.
  const close = () => (result ? onImported(result.imported) : onClose());

  const nameMapped = mapping.includes('name');
  const mappedCount = mapping.filter((k) => k !== null).length;
  const sample = table ? dataRows(table, headerRow).slice(0, 3) : [];
  const errorLines = plan ? plan.errors.flatMap((e) => e.errors.map((err) => ({ line: e.line, ...err }))) : [];
  const title = t('productTransfer.importTitle');
  const columnText: Record<string, string> = {
    name: t('productTransfer.col.name'),
    price: t('productTransfer.col.price'),
    cost: t('productTransfer.col.cost'),
    stock: t('productTransfer.col.stock'),
  };

  return (
    <ModalDialog title={title} className="transfer-dialog" onClose={close}>
      <ol className="steps">
        {STEPS.map((s, i) => (
          <li key={s} aria-current={s === step ? 'step' : undefined}>
            {i + 1}. {t(`productTransfer.step.${s}`)}
          </li>
        ))}
      </ol>

      {step === 'file' && (
        <section>
          <FilePicker label={t('productTransfer.chooseFile')} accept={IMPORT_EXTENSIONS.join(',')} onFile={(f) => void readFile(f)} />
          <p className="pf-note">{t('productTransfer.fileHint')}</p>
          <p>
            {t('productTransfer.expected')} :{' '}
            {PRODUCT_COLUMNS.map((c) => labelOf(c) + (c.required ? ' *' : '')).join(', ')}
          </p>
          <p className="pf-note">{t('productTransfer.codesHint')}</p>
        </section>
      )}

      {step === 'columns' && table && (
        <section>
          <p>{t('productTransfer.detected', { columns: table.headers.length, rows: table.rows.length })}</p>
          <label>
            <input type="checkbox" checked={headerRow} onChange={(e) => setHeaderRow(e.target.checked)} /> {t('productTransfer.headerRow')}
          </label>
          <table>
            <thead>
              <tr>
                <th>{t('productTransfer.fileColumn')}</th>
                <th>{t('productTransfer.field')}</th>
              </tr>
            </thead>
            <tbody>
              {table.headers.map((h, i) => (
                <tr key={i}>
                  <td>{h}</td>
                  <td>
                    <select aria-label={h} value={mapping[i] ?? ''} onChange={(e) => mapColumn(i, (e.target.value || null) as ColumnKey | null)}>
                      <option value="">{t('productTransfer.ignore')}</option>
                      {PRODUCT_COLUMNS.map((c) => (
                        <option key={c.key} value={c.key}>
                          {labelOf(c)}
                          {c.required ? ' *' : ''}
                        </option>
                      ))}
                    </select>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <h3>{t('productTransfer.sample')}</h3>
          <table>
            <thead>
              <tr>
                {table.headers.map((h, i) => (
                  <th key={i}>{h}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {sample.map((r) => (
                <tr key={r.line}>
                  {r.cells.map((c, i) => (
                    <td key={i}>{c}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
          <p>{t('productTransfer.mapped', { count: mappedCount })}</p>
          {!nameMapped && (
            <p className="pf-warn" role="alert">
              {t('productTransfer.nameColumnRequired')}
            </p>
          )}
          <div className="dialog-buttons">
            <button type="button" onClick={() => setStep('file')}>
              {t('productTransfer.back')}
            </button>
            <button type="button" className="primary" disabled={!nameMapped} onClick={() => setStep('preview')}>
              {t('productTransfer.next')}
            </button>
          </div>
        </section>
      )}

      {step === 'preview' && plan && (
        <section>
          <p>{t('productTransfer.toImport', { count: plan.rowCount })}</p>
          {plan.errors.length > 0 && <p className="pf-warn">{t('productTransfer.errors', { count: plan.errors.length })}</p>}
          {errorLines.length > 0 && (
            <table>
              <thead>
                <tr>
                  <th>{t('productTransfer.line')}</th>
                  <th>{t('productTransfer.column')}</th>
                  <th>{t('productTransfer.error')}</th>
                </tr>
              </thead>
              <tbody>
                {errorLines.slice(0, SHOWN_ERRORS).map((e, i) => (
                  <tr key={i} data-testid="import-error">
                    <td>{e.line}</td>
                    <td>{columnText[e.column]}</td>
                    <td>{t(`productTransfer.row.${e.message}`)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          {errorLines.length > SHOWN_ERRORS && <p>{t('productTransfer.more', { count: errorLines.length - SHOWN_ERRORS })}</p>}
          <label>
            <input type="checkbox" checked={skip} onChange={(e) => setSkip(e.target.checked)} /> {t('productTransfer.skipDuplicates')}
          </label>
          {skip && (
            <div role="radiogroup" aria-label={t('productTransfer.compareBy')}>
              {t('productTransfer.compareBy')}{' '}
              <label>
                <input type="radio" name="import-rule" checked={rule === 'barcode'} onChange={() => setRule('barcode')} /> {t('productTransfer.byBarcode')}
              </label>{' '}
              <label>
                <input type="radio" name="import-rule" checked={rule === 'name'} onChange={() => setRule('name')} /> {t('productTransfer.byName')}
              </label>
            </div>
          )}
          {!listed && (
            <p className="muted" role="status" data-testid="import-waiting">
              {t('productTransfer.waiting')}
            </p>
          )}
          <div className="dialog-buttons">
            <button type="button" onClick={() => setStep('columns')}>
              {t('productTransfer.back')}
            </button>
            <button type="button" className="primary" disabled={busy || !listed} onClick={() => void importNow()}>
              {t('productTransfer.importButton', { count: plan.rowCount - plan.errors.length })}
            </button>
          </div>
        </section>
      )}

      {step === 'result' && result && (
        <section>
          <p role="status">{t('productTransfer.imported', { count: result.imported })}</p>
          {result.skipped > 0 && <p>{t('productTransfer.skipped', { count: result.skipped })}</p>}
        </section>
      )}

      <div className="dialog-buttons">
        <button type="button" onClick={close}>
          {step === 'result' ? t('productTransfer.done') : t('common.cancel')}
        </button>
      </div>
    </ModalDialog>
  );
}
