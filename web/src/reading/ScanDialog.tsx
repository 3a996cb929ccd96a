// "Lire un bon de livraison": photos or PDF pages of a supplier's document
// read through the reading service, then checked line by line before any
// line enters the draft. "Annuler", or closing the dialog, ends the reading.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { ModalDialog } from '../components/ModalDialog';
import type { Product } from '../data/catalog_types';
import { failureMessage } from '../data/refusal';
import { useRights } from '../books/ui';
import type { Contact } from '../contacts/contact_rules';
import { useT } from '../i18n/LanguageProvider';
import { useUserStore } from '../signin/UserStoreProvider';
import { emptyProduct, newProductId } from '../products/form/product_rules';
import { saveProduct } from '../products/catalogue_writes';
import { LineMatcher } from '../purchases/line_matcher';
import type { DraftLine, PurchaseDraft } from '../purchases/purchase_rules';
import { applyDocument, articleOfLine, matchArticles, resolveReview, reviewLines, supplierFor, type LineChoice, type ReviewLine } from './document_lines';
import { rememberChoices, rememberedChoices } from './reading_store';
import { DocumentScanError, prepareDocumentPage, readSupplierDocument, type DocumentIssue, type DocumentPage, type DocumentScanSettings, type ScannedDocument } from './scan_client';
import { modelDisplayName } from './scan_models';
import { coreTransport } from './scan_transport';
import './reading.css';

const ACCEPT = 'image/*,application/pdf,.pdf';

/** A new article the review could not create, with its name. */
class CreateFailed extends Error {
  constructor(
    readonly name: string,
    readonly cause: unknown,
  ) {
    super(name);
  }
}

type Phase = { kind: 'pages' } | { kind: 'reading' } | { kind: 'failed'; error: DocumentScanError } | { kind: 'review'; doc: ScannedDocument; lines: ReviewLine[] };

/** The error text a screen shows for a reading that failed. */
export function scanErrorText(t: (k: string, v?: Record<string, unknown>) => string, error: unknown): string {
  const kind = error instanceof DocumentScanError ? error.kind : 'failed';
  const base = t(`reading.error.${kind}`, { site: 'https://openrouter.ai' });
  return kind === 'failed' && error instanceof DocumentScanError && error.message !== 'failed' ? `${base} ${error.message}` : base;
}

export function ScanDialog({
  settings,
  draft,
  products,
  suppliers,
  onApply,
  onClose,
}: {
  settings: DocumentScanSettings;
  draft: PurchaseDraft;
  products: readonly Product[];
  suppliers: readonly Contact[];
  onApply: (update: (d: PurchaseDraft) => PurchaseDraft, count: number) => void;
  onClose: () => void;
}) {
  const { t } = useT();
  const rights = useRights();
  const navigate = useNavigate();
  const { currentUser } = useUserStore();
  const actor = currentUser ? { id: currentUser.id, name: currentUser.name } : undefined;
  const [pages, setPages] = useState<DocumentPage[]>([]);
  const [phase, setPhase] = useState<Phase>({ kind: 'pages' });
  const [applying, setApplying] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const reading = useRef<AbortController | null>(null);
  const matcher = useMemo(() => new LineMatcher(matchArticles(products)), [products]);
  const nameOf = (id: string) => products.find((p) => p.id === id)?.name ?? id;
  useEffect(() => () => reading.current?.abort(), []);

  const close = () => {
    reading.current?.abort();
    onClose();
  };

  const read = async () => {
    if (pages.length === 0) return;
    const controller = new AbortController();
    reading.current = controller;
    setPhase({ kind: 'reading' });
    try {
      const doc = await readSupplierDocument(pages, { settings, supplierHint: draft.supplierName ?? undefined, signal: controller.signal, transport: coreTransport(), cacheModels: true });
      const supplier = draft.supplierId || draft.supplierName ? { id: draft.supplierId, name: draft.supplierName } : supplierFor(doc.supplierName, suppliers.filter((s) => s.type === 'supplier'));
      const remembered = supplier ? await rememberedChoices(supplier) : {};
      if (controller.signal.aborted) return;
      setPhase({ kind: 'review', doc, lines: reviewLines(doc, matcher, remembered) });
    } catch (failure) {
      if (controller.signal.aborted) {
        setPhase({ kind: 'pages' });
        return;
      }
      setPhase({ kind: 'failed', error: failure instanceof DocumentScanError ? failure : new DocumentScanError('failed') });
    } finally {
      if (reading.current === controller) reading.current = null;
    }
  };

  const setChoice = (i: number, choice: LineChoice) => setPhase((p) => (p.kind === 'review' ? { ...p, lines: p.lines.map((l, k) => (k === i ? { ...l, choice } : l)) } : p));

  const apply = async (doc: ScannedDocument, lines: ReviewLine[]) => {
    if (applying) return;
    setApplying(true);
    setProblem(null);
    try {
      let added: DraftLine[];
      let remembered: Record<string, string>;
      try {
        ({ added, remembered } = await resolveReview(lines, products, (read) => saveProduct(articleOfLine(read, emptyProduct(), newProductId()), products, actor).catch((failure: unknown) => {
          throw new CreateFailed(read.name, failure);
        })));
      } catch (failure) {
        if (!(failure instanceof CreateFailed)) throw failure;
        setProblem(t('reading.createFailed', { name: failure.name, error: failureMessage(failure.cause) }));
        return;
      }
      const today = new Date();
      const day = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;
      const supplier = supplierFor(doc.supplierName, suppliers.filter((s) => s.type === 'supplier'));
      onApply((d) => applyDocument(d, doc, added, supplier, day), added.length);
      const owner = draft.supplierId || draft.supplierName ? { id: draft.supplierId, name: draft.supplierName } : supplier;
      if (owner && Object.keys(remembered).length > 0) await rememberChoices(owner, remembered).catch(() => undefined);
      onClose();
    } finally {
      setApplying(false);
    }
  };

  return (
    <ModalDialog title={t('reading.title')} className="books-dialog wide scan-dialog" onClose={close} testId="scan-dialog">
      <p className="muted">{t('reading.note')}</p>
      {phase.kind === 'pages' || phase.kind === 'failed' ? (
        <>
          <ul className="scan-pages" data-testid="scan-pages">
            {pages.map((p, i) => (
              <li key={i}>
                <span>{p.name}</span>
                <button type="button" aria-label={t('reading.removePage', { name: p.name })} onClick={() => setPages(pages.filter((_, k) => k !== i))}>
                  ×
                </button>
              </li>
            ))}
          </ul>
          <label className="chip-button">
            <input
              type="file"
              hidden
              multiple
              accept={ACCEPT}
              aria-label={t('reading.addPages')}
              onChange={async (e) => {
                const files = [...(e.target.files ?? [])];
                e.target.value = '';
                const prepared = await Promise.all(files.map(prepareDocumentPage));
                setPages((list) => [...list, ...prepared]);
              }}
            />
            {t('reading.addPages')}
          </label>
          {phase.kind === 'failed' && (
            <div className="books-note destructive" role="alert" data-testid="scan-error">
              <p>{scanErrorText(t, phase.error)}</p>
              <div className="books-bar">
                <button type="button" onClick={() => void read()}>
                  {t('reading.retry')}
                </button>
                {(phase.error.kind === 'no-key' || phase.error.kind === 'unauthorized') && rights.manager && (
                  <button type="button" onClick={() => navigate('/settings?section=reading')}>
                    {t('reading.openSettings')}
                  </button>
                )}
              </div>
            </div>
          )}
          <div className="dialog-buttons">
            <button type="button" onClick={close}>
              {t('common.cancel')}
            </button>
            <button type="button" className="primary" disabled={pages.length === 0} onClick={() => void read()}>
              {t('reading.read')}
            </button>
          </div>
        </>
      ) : phase.kind === 'reading' ? (
        <div className="scan-reading" role="status">
          <p>{t('reading.reading')}</p>
          <button type="button" onClick={() => reading.current?.abort()}>
            {t('common.cancel')}
          </button>
        </div>
      ) : (
        <Review doc={phase.doc} lines={phase.lines} nameOf={nameOf} busy={applying} problem={problem} onChoice={setChoice} onApply={() => void apply(phase.doc, phase.lines)} onCancel={close} />
      )}
    </ModalDialog>
  );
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
    default:
      return t('reading.issue.warnings', { count: i.count });
  }
}

function Review({
  doc,
  lines,
  nameOf,
  busy,
  problem,
  onChoice,
  onApply,
  onCancel,
}: {
  doc: ScannedDocument;
  lines: ReviewLine[];
  nameOf: (id: string) => string;
  busy: boolean;
  problem: string | null;
  onChoice: (i: number, c: LineChoice) => void;
  onApply: () => void;
  onCancel: () => void;
}) {
  const { t, formats } = useT();
  const count = lines.filter((l) => l.choice.kind !== 'skip').length;
  const checks = doc.issues.filter((i) => i.kind !== 'warnings');
  return (
    <div className="scan-review" data-testid="scan-review">
      <dl className="scan-facts">
        <div>
          <dt>{t('reading.supplier')}</dt>
          <dd>{doc.supplierName || '—'}</dd>
        </div>
        <div>
          <dt>{t('reading.number')}</dt>
          <dd>{doc.documentNumber || '—'}</dd>
        </div>
        <div>
          <dt>{t('reading.date')}</dt>
          <dd>{doc.documentDate || '—'}</dd>
        </div>
        <div>
          <dt>{t('reading.totalBeforeTax')}</dt>
          <dd>{formats.amount(doc.totalBeforeTax)}</dd>
        </div>
        <div>
          <dt>{t('reading.totalWithTax')}</dt>
          <dd>{formats.amount(doc.totalWithTax)}</dd>
        </div>
      </dl>
      <p className="muted small" data-testid="scan-read-by">
        {doc.rereadAfter ? t('reading.readByAfter', { model: modelDisplayName(doc.readBy), first: modelDisplayName(doc.rereadAfter) }) : t('reading.readBy', { model: modelDisplayName(doc.readBy) })}
      </p>
      {doc.warnings.length > 0 && (
        <div className="books-note warning">
          <strong>{t('reading.warnings')}</strong>
          <ul>
            {doc.warnings.map((w, i) => (
              <li key={i}>{w.slice(0, 200)}</li>
            ))}
          </ul>
        </div>
      )}
      {checks.length > 0 && (
        <div className="books-note warning" data-testid="scan-checks">
          <strong>{t('reading.checks')}</strong>
          <ul>
            {checks.map((i, k) => (
              <li key={k}>{issueText(t, i, formats.amount)}</li>
            ))}
          </ul>
        </div>
      )}
      <table className="books-table">
        <thead>
          <tr>
            <th>{t('reading.col.line')}</th>
            <th className="num">{t('reading.col.quantity')}</th>
            <th className="num">{t('reading.col.unitPrice')}</th>
            <th>{t('reading.col.article')}</th>
          </tr>
        </thead>
        <tbody>
          {lines.map((l, i) => {
            const options = l.match.sure ? [l.match.articleId] : l.match.proposals.map((p) => p.articleId);
            const value = l.choice.kind === 'article' ? l.choice.articleId : l.choice.kind;
            return (
              <tr key={i} data-testid="scan-line">
                <td>
                  {l.read.name.slice(0, 200)}
                  {l.read.code && <div className="muted small">{l.read.code}</div>}
                </td>
                <td className="num">
                  {formats.quantity(l.read.quantity)}
                  {l.read.cases > 0 && <div className="muted small">{t('reading.cases', { cases: l.read.cases, per: l.read.unitsPerCase })}</div>}
                </td>
                <td className="num">{formats.amount(l.read.unitPrice)}</td>
                <td>
                  <select
                    aria-label={t('reading.articleFor', { name: l.read.name.slice(0, 60) })}
                    value={value}
                    onChange={(e) => {
                      const v = e.target.value;
                      onChoice(i, v === 'new' ? { kind: 'new' } : v === 'skip' ? { kind: 'skip' } : { kind: 'article', articleId: v });
                    }}
                  >
                    {options.map((id) => (
                      <option key={id} value={id}>
                        {nameOf(id)}
                      </option>
                    ))}
                    <option value="new">{t('reading.create')}</option>
                    <option value="skip">{t('reading.skip')}</option>
                  </select>
                  <span className={`books-badge ${l.match.sure ? 'success' : options.length > 0 ? 'warning' : ''}`}>
                    {t(l.match.sure ? 'reading.sure' : options.length > 0 ? 'reading.toCheck' : 'reading.unknown')}
                  </span>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {problem && (
        <p className="books-note destructive" role="alert">
          {problem}
        </p>
      )}
      <div className="dialog-buttons">
        <button type="button" onClick={onCancel}>
          {t('common.cancel')}
        </button>
        <button type="button" className="primary" disabled={busy || count === 0} onClick={onApply}>
          {t('reading.apply', { count })}
        </button>
      </div>
    </div>
  );
}
