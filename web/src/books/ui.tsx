// The pieces the books panels share: a panel's head, a figure card, the
// toasts of a refusal and of a saved workbook, and one guard so that a panel
// runs one request at a time.
import { useCallback, useRef, useState, type ReactNode } from 'react';
import type { SaveResult } from '../data/file_save';
import { failureMessage } from '../data/refusal';
import { currencyLabel } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useViewer } from '../shell/Guards';
import { getPermissions, type PermissionKey } from '../shell/permissions';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import { useToast } from '../shell/Toasts';
import { num, shown } from './amounts';
// The tabs' look (the chosen one marked) is the articles' style: the books
// panels are often opened before the articles ever were.
import '../products/products.css';

export function PanelHead({ title, subtitle, children }: { title: string; subtitle?: string; children?: ReactNode }) {
  return (
    <header className="books-head">
      <div>
        <h2>{title}</h2>
        {subtitle && <p className="muted">{subtitle}</p>}
      </div>
      {children && <div className="books-head-actions">{children}</div>}
    </header>
  );
}

export function Figure({
  label,
  value,
  detail,
  tone,
  strong,
  testId,
}: {
  label: string;
  value: string;
  detail?: ReactNode;
  tone?: 'success' | 'destructive' | 'warning';
  strong?: boolean;
  testId?: string;
}) {
  return (
    <div className={`books-figure${tone ? ` tone-${tone}` : ''}${strong ? ' strong' : ''}`} data-testid={testId}>
      <span className="books-figure-label">{label}</span>
      <span className="books-figure-value">{value}</span>
      {detail && <span className="books-figure-detail muted">{detail}</span>}
    </div>
  );
}

export interface BooksToasts {
  ok(title: string, description?: string): void;
  refused(title: string, failure: unknown): void;
  /** The toast of a saved workbook; a cancelled dialog shows nothing. */
  saved(result: SaveResult): void;
  exportFailed(failure: unknown): void;
}

export function useBooksToasts(): BooksToasts {
  const toast = useToast();
  const { t } = useT();
  return {
    ok: (title, description) => toast({ title, description }),
    refused: (title, failure) => toast({ title, description: failureMessage(failure), variant: 'destructive' }),
    saved: (result) => {
      if (result.status === 'saved') toast({ title: t('books.xlsx.done'), description: result.path });
      else if (result.status === 'handed-off') toast({ title: t('books.xlsx.done'), description: t('books.xlsx.download') });
    },
    exportFailed: (failure) => toast({ title: t('books.xlsx.failed'), description: failureMessage(failure), variant: 'destructive' }),
  };
}

/**
 * One request at a time: `run` ignores a press while another request of the
 * panel runs, and `busy` disables the panel's buttons meanwhile.
 */
export function useOneAtATime(): { busy: boolean; run: <T>(work: () => Promise<T>) => Promise<T | undefined> } {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = useCallback(async <T,>(work: () => Promise<T>): Promise<T | undefined> => {
    if (running.current) return undefined;
    running.current = true;
    setBusy(true);
    try {
      return await work();
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return { busy, run };
}

/** A date field of the books panels (an empty field answers nothing). */
export function DateField({
  label,
  value,
  onChange,
  min,
  testId,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  min?: string;
  testId?: string;
}) {
  return (
    <label className="books-field">
      <span>{label}</span>
      <input type="date" value={value} min={min} data-testid={testId} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

/** A section that unfolds on a click of its title. */
export function Fold({ title, children, testId, tour }: { title: string; children: ReactNode; testId?: string; tour?: string }) {
  const [open, setOpen] = useState(false);
  return (
    <section className="books-fold" data-testid={testId} data-tour={tour}>
      <button type="button" className="books-fold-title" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span aria-hidden="true">{open ? '▾' : '▸'}</span> {title}
      </button>
      {open && <div className="books-fold-body">{children}</div>}
    </section>
  );
}

/** Amounts as the books panels show them, with the shop's currency in the page's language. */
export interface Money {
  currency: string;
  /** Two decimals and the currency ("1 250,50 DA"); under a cent shows 0. */
  amount(v: unknown): string;
  /** Whole units and the currency ("1 251 DA"). */
  whole(v: unknown): string;
  /** Two decimals without the currency. */
  plain(v: unknown): string;
}

export function useMoney(): Money {
  const { formats, language } = useT();
  const { profile } = useStoreProfile();
  const currency = currencyLabel(profile.defaults.currency, language);
  const clean = (v: unknown) => shown(num(v));
  return {
    currency,
    amount: (v) => `${formats.amount(clean(v))} ${currency}`,
    whole: (v) => `${formats.roundAmount(clean(v))} ${currency}`,
    plain: (v) => formats.amount(clean(v)),
  };
}

/** What the signed-in person may do here: a manager or open mode may do all. */
export function useRights(): { manager: boolean; can: (flag: PermissionKey) => boolean } {
  const viewer = useViewer();
  const manager = viewer.openMode || viewer.account?.role === 'manager';
  const perms = getPermissions(viewer.account);
  return { manager, can: (flag) => manager || perms[flag] };
}

/** A labelled text field of the books forms. */
export function TextField({
  label,
  value,
  onChange,
  decimal,
  placeholder,
  wide,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  decimal?: boolean;
  placeholder?: string;
  wide?: boolean;
}) {
  return (
    <label className={`books-field${wide ? ' wide' : ''}`}>
      <span>{label}</span>
      <input inputMode={decimal ? 'decimal' : undefined} placeholder={placeholder} value={value} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

/** A row of tabs: `label` names each one, `tour` gives a tab its tutorial marker. */
export function Tabs<T extends string>({
  ids,
  value,
  onChange,
  label,
  tour,
  tourOf,
}: {
  ids: readonly T[];
  value: T;
  onChange: (id: T) => void;
  label: (id: T) => string;
  tour?: string;
  tourOf?: (id: T) => string | undefined;
}) {
  return (
    <div className="tabs" role="tablist" data-tour={tour}>
      {ids.map((id) => (
        <button key={id} type="button" role="tab" aria-selected={value === id} data-tour={tourOf?.(id)} onClick={() => onChange(id)}>
          {label(id)}
        </button>
      ))}
    </div>
  );
}
