// "Importer un fichier" (managers): products, customers or suppliers from a
// workbook or a CSV file. The preview tells what the file holds, what is
// ready, what the shop already knows and which lines are refused (shared as
// a CSV file); importing writes the ready rows and tells what was added and
// updated. A template to fill can be shared too.
import { newId } from '../../data/new_id';
import { useEffect, useMemo, useState } from 'react';
import type { Contact } from '../../contacts/contact_rules';
import type { Product, ProductFamily } from '../../data/catalog_types';
import { callCore, invokeAsSignedIn } from '../../data/commands';
import { logEntry } from '../../data/log';
import { FilePicker } from '../../components/FilePicker';
import { useT } from '../../i18n/LanguageProvider';
import { catalogueCache } from '../../products/catalogue_cache';
import { useColumnLabel } from '../../products/transfer/column_label';
import { PRODUCT_COLUMNS } from '../../products/transfer/product_columns';
import { firstCategoryOf, withImportIds } from '../../products/transfer/product_import';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { useUserStore } from '../../signin/UserStoreProvider';
import { loadContacts, saveContact } from '../contacts/contacts_data';
import { useLinked } from '../kit/linked';
import { Chips, PhonePage, Row, Whole } from '../kit/ui';
import { queueForPc } from '../sync';
import {
  CONTACT_TEMPLATE,
  PRODUCT_TEMPLATE_KEYS,
  REFUSED_FILE,
  TEMPLATE_NAMES,
  planContacts,
  planProducts,
  readChosenFile,
  type ContactPlan,
  type ImportKind,
  type ProductPlan,
  type Refused,
} from './import_rules';
import { csvBytes, phoneCsv } from './settings_rules';

const SHOWN_REFUSED = 12;
const CONTACT_COLUMNS: Record<string, string> = { name: 'Nom', phone: 'Téléphone', email: 'E-mail', address: 'Adresse', notes: 'Notes', debt: 'Dette', balance: 'Solde' };

type Plan = { kind: 'products'; plan: ProductPlan } | { kind: 'customers' | 'suppliers'; plan: ContactPlan };

async function shareCsv(name: string, title: string, rows: string[][]): Promise<void> {
  await callCore('phone_share_file', { name, mime: 'text/csv', title, contents: csvBytes(phoneCsv(rows)) });
}

export default function ImportPage() {
  const { t } = useT();
  const store = useUserStore();
  const linked = useLinked();
  const { profile } = useStoreProfile();
  const labelOf = useColumnLabel();
  const [kind, setKind] = useState<ImportKind>('products');
  const [plan, setPlan] = useState<Plan | null>(null);
  const [fileName, setFileName] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<{ added: number; updated: number } | null>(null);
  const [families, setFamilies] = useState<{ id: string; name: string }[]>([]);

  useEffect(() => {
    void callCore<ProductFamily[]>('get_product_families')
      .then((l) => setFamilies((l ?? []).filter((f) => !f.archivedAt && !f.mergedIntoId)))
      .catch(() => setFamilies([]));
  }, []);

  const ctx = useMemo(
    () => ({ families, firstCategory: firstCategoryOf(profile.catalog.categories), defaultUnit: profile.defaults.productUnit || 'pcs' }),
    [families, profile],
  );

  const chooseKind = (k: ImportKind) => {
    setKind(k);
    setPlan(null);
    setDone(null);
    setProblem(undefined);
  };

  const columnName = (column: string) => {
    if (kind !== 'products') return CONTACT_COLUMNS[column] ?? column;
    const c = PRODUCT_COLUMNS.find((p) => p.key === column);
    return c ? labelOf(c) : column;
  };

  const readFile = async (file: File | undefined) => {
    if (!file) return;
    setPlan(null);
    setDone(null);
    setProblem(undefined);
    setFileName(file.name);
    let read;
    try {
      read = await readChosenFile(file.name, new Uint8Array(await file.arrayBuffer()));
    } catch (error) {
      logEntry('warn', '[phone] an import file could not be read', { error: String(error) });
      read = { ok: false as const, error: 'unreadable' as const };
    }
    if (!read.ok) return setProblem(t(read.error === 'empty' ? 'pset.import.empty' : 'pset.import.unreadable'));
    try {
      if (kind === 'products') {
        const catalogue: readonly Product[] = await catalogueCache().ensureLoaded();
        const p = planProducts(read.rows, catalogue, ctx, labelOf);
        if (p.noName) return setProblem(t('pset.import.noNameColumn', { name: labelOf(PRODUCT_COLUMNS[0]) }));
        setPlan({ kind, plan: p });
      } else {
        const p = planContacts(read.rows, kind, await loadContacts());
        if (p.noName) return setProblem(t('pset.import.noNameColumn', { name: 'Nom' }));
        setPlan({ kind, plan: p });
      }
    } catch (error) {
      logEntry('warn', '[phone] the shop could not be read for an import', { error: String(error) });
      setProblem(t('phone.loadError'));
    }
  };

  const template = async () => {
    setProblem(undefined);
    const header = kind === 'products' ? PRODUCT_TEMPLATE_KEYS.map((k) => labelOf(PRODUCT_COLUMNS.find((c) => c.key === k)!)) : CONTACT_TEMPLATE;
    try {
      await shareCsv(TEMPLATE_NAMES[kind], t('pset.import.template'), [header]);
    } catch (error) {
      logEntry('warn', '[phone] a template could not be shared', { error: String(error) });
      setProblem(t('pset.import.shareFailed'));
    }
  };

  const refused: Refused[] = plan?.plan.refused ?? [];
  const shareRefused = async () => {
    try {
      await shareCsv(REFUSED_FILE, t('pset.import.shareRefused'), [
        ['Ligne', 'Colonne', 'Problème'],
        ...refused.map((r) => [String(r.line), columnName(r.column), t(r.problem)]),
      ]);
    } catch (error) {
      logEntry('warn', '[phone] the refused lines could not be shared', { error: String(error) });
      setProblem(t('pset.import.shareFailed'));
    }
  };

  const ready = !plan ? 0 : plan.kind === 'products' ? plan.plan.products.length : plan.plan.writes.length;

  // The new articles' ids are the plan's, so that a press again after a
  // reply that never came finds what the first made instead of twins.
  const plannedProducts = useMemo(() => (plan?.kind === 'products' ? withImportIds(plan.plan.products, Date.now()) : []), [plan]);
  // And one request id, so the import the first press made is answered.
  const requestId = useMemo(() => newId('import'), [plannedProducts]);

  const importNow = async () => {
    if (!plan || ready === 0 || busy) return;
    setBusy(true);
    setProblem(undefined);
    try {
      if (plan.kind === 'products') {
        const products = plannedProducts;
        const actor = store.currentUser;
        await invokeAsSignedIn('bulk_import_products', { products, actorId: actor?.id ?? null, actorName: actor?.name ?? null, requestId });
        if (linked) for (const product of products) queueForPc({ kind: 'product', product: { ...product }, created: true });
        setDone({ added: products.length, updated: 0 });
      } else {
        let added = 0;
        let updated = 0;
        for (const w of plan.plan.writes) {
          await saveContact(w.contact as Contact, w.created, linked, w.opened as Contact | undefined);
          if (w.created) added += 1;
          else updated += 1;
        }
        setDone({ added, updated });
      }
      setPlan(null);
    } catch (error) {
      logEntry('warn', '[phone] an import could not be saved', { error: String(error) });
      setProblem(t('pset.import.failed'));
    } finally {
      setBusy(false);
    }
  };

  const importLabel = () => {
    const one = ready === 1;
    if (kind === 'products') return t(one ? 'pset.import.doProducts1' : 'pset.import.doProducts', { n: ready });
    if (kind === 'customers') return t(one ? 'pset.import.doCustomers1' : 'pset.import.doCustomers', { n: ready });
    return t(one ? 'pset.import.doSuppliers1' : 'pset.import.doSuppliers', { n: ready });
  };

  return (
    <PhonePage title={t('pset.import')} parent="/m/plus" testId="import-page">
      <section className="phone-card ps-sheet-form">
        <h2>{t('pset.import.what')}</h2>
        <Chips
          label={t('pset.import.what')}
          value={kind}
          onChange={chooseKind}
          chips={[
            { key: 'products', label: t('pset.import.products') },
            { key: 'customers', label: t('pset.import.customers') },
            { key: 'suppliers', label: t('pset.import.suppliers') },
          ]}
        />
        <FilePicker label={t('pset.import.choose')} accept=".csv,.txt,.xlsx" disabled={busy} onFile={(f) => void readFile(f)} />
        <button type="button" className="ghost" onClick={() => void template()}>
          {t('pset.import.shareTemplate')}
        </button>
        {problem && (
          <p className="ps-error" role="alert">
            {problem}
          </p>
        )}
      </section>

      {plan && (
        <section className="phone-card ps-sheet-form" data-testid="import-preview">
          <h2>
            <Whole>{fileName}</Whole>
          </h2>
          <Row label={t('pset.import.rows')}>{plan.plan.rowCount}</Row>
          <Row label={t('pset.import.ready')}>{ready}</Row>
          {plan.kind === 'products' ? (
            <Row label={t('pset.import.known')}>{plan.plan.known}</Row>
          ) : (
            <Row label={t('pset.import.updated')}>{plan.plan.updated}</Row>
          )}
          <Row label={t('pset.import.refused')}>{new Set(refused.map((r) => r.line)).size}</Row>
          {plan.plan.recognised.length > 0 && <p className="muted">{t('pset.import.recognised', { columns: plan.plan.recognised.join(', ') })}</p>}
          {plan.plan.ignored.length > 0 && <p className="muted">{t('pset.import.ignored', { columns: plan.plan.ignored.join(', ') })}</p>}
          {refused.length > 0 && (
            <>
              <ul className="ps-list" data-testid="refused-lines">
                {refused.slice(0, SHOWN_REFUSED).map((r, i) => (
                  <li key={`${r.line}-${r.column}-${i}`}>
                    <span>
                      <strong>
                        {t('pset.import.line', { n: r.line })} · {columnName(r.column)}
                      </strong>
                      <small style={{ display: 'block' }}>{t(r.problem)}</small>
                    </span>
                  </li>
                ))}
              </ul>
              {refused.length > SHOWN_REFUSED && <p className="muted">{t('pset.import.more', { n: refused.length - SHOWN_REFUSED })}</p>}
              <button type="button" onClick={() => void shareRefused()}>
                {t('pset.import.shareRefused')}
              </button>
            </>
          )}
          <button type="button" className="primary" disabled={busy || ready === 0} onClick={() => void importNow()}>
            {importLabel()}
          </button>
        </section>
      )}

      {done && (
        <section className="phone-card ps-sheet-form" data-testid="import-done">
          <Row label={t('pset.import.added')}>{done.added}</Row>
          {kind !== 'products' && <Row label={t('pset.import.updatedDone')}>{done.updated}</Row>}
        </section>
      )}
    </PhonePage>
  );
}
