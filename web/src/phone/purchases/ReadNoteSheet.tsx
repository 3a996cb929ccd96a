// "Lire un bon de livraison" on the phone: photos or files of a supplier's
// document read by the shop's reading service (this phone's core, or its
// PC's on a linked phone), then every line checked before anything enters
// the bon: marked by how it was recognised, chosen, created or left out,
// with the document's checks; the choices are remembered per supplier.
import { useMemo, useRef, useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import type { Product } from '../../data/catalog_types';
import type { Contact } from '../../contacts/contact_rules';
import { logEntry } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { emptyProduct, newProductId } from '../../products/form/product_rules';
import { saveProduct } from '../../products/catalogue_writes';
import { LineMatcher } from '../../purchases/line_matcher';
import type { PurchaseDraft } from '../../purchases/purchase_rules';
import { applyDocument, articleOfLine, matchArticles, resolveReview, reviewLines, supplierFor, type LineChoice, type ReviewLine } from '../../reading/document_lines';
import { rememberChoices, rememberedChoices } from '../../reading/reading_store';
import { DocumentScanError, prepareDocumentPage, readSupplierDocument, type DocumentIssue, type DocumentPage, type DocumentScanSettings, type ScannedDocument } from '../../reading/scan_client';
import { AUTO_MODEL } from '../../reading/scan_models';
import { coreTransport, lanTransport, loadDocumentScanSettings } from '../../reading/scan_transport';
import { useUserStore } from '../../signin/UserStoreProvider';
import { localDay } from '../../stock/stock_rules';
import { readLink } from '../link';
import { pcRequest } from '../pc_request';
import { queueForPc } from '../sync';
import { useLinked } from '../kit/linked';
import { lineMark, reviewCounts } from './purchase_phone_rules';

type Phase = { kind: 'pages' } | { kind: 'reading' } | { kind: 'failed'; text: string } | { kind: 'review'; doc: ScannedDocument; lines: ReviewLine[]; remembered: Record<string, string> };

/** The reading's error in the phone's words. */
export function phoneScanError(t: (k: string, v?: Record<string, unknown>) => string, error: unknown): string {
  const kind = error instanceof DocumentScanError ? error.kind : 'failed';
  return t(`reading.phone.${kind}`, { site: 'https://openrouter.ai' });
}

function issueText(t: (k: string, v?: Record<string, unknown>) => string, i: DocumentIssue, amount: (n: number) => string): string {
  switch (i.kind) {
    case 'quantity':
      return t('reading.issue.quantity', { line: i.line });
    case 'cartons':
      return t('reading.issue.cartons', { line: i.line });
    case 'line':
      return t('reading.issue.line', { line: i.line, expected: amount(i.expected), printed: amount(i.printed) });
    case 'total':
      return t('reading.issue.total', { lines: amount(i.lines), printed: amount(i.printed) });
    case 'warnings':
      return t('reading.issue.warnings', { count: i.count });
  }
}

export function ReadNoteSheet({
  draft,
  products,
  suppliers,
  onApply,
  onClose,
}: {
  draft: PurchaseDraft;
  products: readonly Product[];
  suppliers: readonly Contact[];
  onApply: (update: (d: PurchaseDraft) => PurchaseDraft) => void;
  onClose: () => void;
}) {
  const { t, formats } = useT();
  const store = useUserStore();
  const linked = useLinked();
  const [pages, setPages] = useState<DocumentPage[]>([]);
  const [phase, setPhase] = useState<Phase>({ kind: 'pages' });
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | undefined>();
  const reading = useRef<AbortController | null>(null);
  const matcher = useMemo(() => new LineMatcher(matchArticles(products)), [products]);
  const codesOf = (id: string) => products.find((p) => p.id === id)?.barcodes ?? [];
  const actor = store.currentUser ? { id: store.currentUser.id, name: store.currentUser.name } : undefined;

  const addFiles = async (files: FileList | null) => {
    if (!files) return;
    const added: DocumentPage[] = [];
    for (const f of Array.from(files)) added.push(await prepareDocumentPage(f));
    setPages((p) => [...p, ...added]);
  };

  const read = async () => {
    const controller = new AbortController();
    reading.current = controller;
    setPhase({ kind: 'reading' });
    try {
      const link = readLink();
      let settings: DocumentScanSettings;
      let transport;
      if (linked && link) {
        // The PC holds the key: it answers when it has none.
        settings = { configured: true, model: AUTO_MODEL };
        transport = lanTransport({ post: (path: string, body?: unknown) => pcRequest(link.baseUrl, path, { method: 'POST', body, token: link.token, timeoutMs: 180_000 }) } as never);
      } else {
        settings = await loadDocumentScanSettings();
        transport = coreTransport();
      }
      const doc = await readSupplierDocument(pages, { settings, supplierHint: draft.supplierName ?? undefined, signal: controller.signal, transport, cacheModels: !linked });
      const supplier = draft.supplierId || draft.supplierName ? { id: draft.supplierId, name: draft.supplierName } : supplierFor(doc.supplierName, suppliers);
      const remembered = supplier ? await rememberedChoices(supplier) : {};
      if (controller.signal.aborted) return;
      setPhase({ kind: 'review', doc, lines: reviewLines(doc, matcher, remembered), remembered });
    } catch (failure) {
      if (controller.signal.aborted) return;
      logEntry('warn', '[phone] reading a delivery note failed', { error: String(failure) });
      setPhase({ kind: 'failed', text: phoneScanError(t, failure) });
    }
  };

  const choose = (i: number, choice: LineChoice) => setPhase((p) => (p.kind === 'review' ? { ...p, lines: p.lines.map((l, k) => (k === i ? { ...l, choice } : l)) } : p));

  const apply = async (doc: ScannedDocument, lines: ReviewLine[]) => {
    setBusy(true);
    setProblem(undefined);
    try {
      const { added, remembered } = await resolveReview(lines, products, async (read) => {
        const product = await saveProduct(articleOfLine(read, emptyProduct(), newProductId()), products, actor);
        if (linked) queueForPc({ kind: 'product', product: { ...product }, created: true });
        return product;
      });
      const supplier = draft.supplierId || draft.supplierName ? undefined : supplierFor(doc.supplierName, suppliers);
      const owner = supplier ?? (draft.supplierId || draft.supplierName ? { id: draft.supplierId, name: draft.supplierName } : undefined);
      if (owner && Object.keys(remembered).length > 0) await rememberChoices(owner, remembered).catch(() => undefined);
      onApply((d) => applyDocument(d, doc, added, supplier, localDay(new Date())));
    } catch (e) {
      logEntry('warn', '[phone] adding the read lines failed', { error: String(e) });
      setProblem(t('pcat.form.failed'));
    } finally {
      setBusy(false);
    }
  };

  const close = () => {
    reading.current?.abort();
    onClose();
  };

  return (
    <ModalDialog title={t('reading.title')} className="phone-sheet" onClose={close} testId="read-note">
      <div className="ps-sheet-form">
        {phase.kind === 'pages' && (
          <>
            <p className="muted">{t('pbuy.read.note')}</p>
            <div className="ps-actions">
              <label className="button">
                {t('pbuy.read.photo')}
                <input type="file" accept="image/*" capture="environment" hidden onChange={(e) => void addFiles(e.target.files)} />
              </label>
              <label className="button">
                {t('pbuy.read.file')}
                <input type="file" accept="image/*,application/pdf,.pdf" multiple hidden onChange={(e) => void addFiles(e.target.files)} />
              </label>
            </div>
            {pages.length > 0 && <p>{t('pbuy.read.pages', { n: pages.length })}</p>}
            <button type="button" className="primary" disabled={pages.length === 0} onClick={() => void read()}>
              {t('reading.read')}
            </button>
          </>
        )}
        {phase.kind === 'reading' && <p aria-busy="true">{t('pbuy.read.reading')}</p>}
        {phase.kind === 'failed' && (
          <>
            <p className="ps-error" role="alert">
              {phase.text}
            </p>
            <button type="button" onClick={() => setPhase({ kind: 'pages' })}>
              {t('phone.retry')}
            </button>
          </>
        )}
        {phase.kind === 'review' && (
          <>
            {(() => {
              const marks = phase.lines.map((l) => lineMark(l, phase.remembered, codesOf));
              const c = reviewCounts(marks);
              const count = phase.lines.filter((l) => l.choice.kind !== 'skip').length;
              return (
                <>
                  <p data-testid="read-counts">{t('pbuy.read.counts', c)}</p>
                  {phase.doc.issues.length > 0 && (
                    <div className="ps-note">
                      <strong>{t('reading.checks')}</strong>
                      <ul>
                        {phase.doc.issues.map((i, k) => (
                          <li key={k}>{issueText(t, i, formats.amount)}</li>
                        ))}
                      </ul>
                    </div>
                  )}
                  <ul className="ps-list">
                    {phase.lines.map((l, i) => (
                      <li key={i} className="phone-card" role="group" aria-label={l.read.name}>
                        <strong>{l.read.name}</strong>
                        <span className="ps-tag">{t(`pbuy.mark.${marks[i]}`)}</span>
                        <select
                          aria-label={t('reading.articleFor', { name: l.read.name })}
                          value={l.choice.kind === 'article' ? l.choice.articleId : l.choice.kind}
                          onChange={(e) => choose(i, e.target.value === 'new' ? { kind: 'new' } : e.target.value === 'skip' ? { kind: 'skip' } : { kind: 'article', articleId: e.target.value })}
                        >
                          <option value="skip">{t('pbuy.read.ignore')}</option>
                          <option value="new">{t('pcat.create')}</option>
                          {products.map((p) => (
                            <option key={p.id} value={p.id}>
                              {p.name}
                            </option>
                          ))}
                        </select>
                      </li>
                    ))}
                  </ul>
                  <p className="muted">{t('pbuy.read.remembered')}</p>
                  {problem && <p className="ps-error" role="alert">{problem}</p>}
                  <button type="button" className="primary" disabled={busy || count === 0} onClick={() => void apply(phase.doc, phase.lines)}>
                    {t('reading.apply', { count })}
                  </button>
                </>
              );
            })()}
          </>
        )}
      </div>
    </ModalDialog>
  );
}
