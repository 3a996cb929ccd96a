// The pieces every phone screen is made of: a page with its title and back
// arrow (a form page keeps its actions in a footer and hides the tab bar),
// the load-error panel, amounts and codes kept whole in either direction,
// chips, the period choice and a labelled field with its error.
import { cloneElement, useCallback, useEffect, useId, useRef, useState, type InputHTMLAttributes, type ReactElement, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { useT } from '../../i18n/LanguageProvider';
import { useMoney } from '../../shell/money';
import { Icon } from '../../components/Icon';
import { logEntry } from '../../data/log';
import type { Period } from './periods';
import './kit.css';

/** Back one entry, or, at the first entry of the history, the parent page in its place. */
export function useBack(parent: string): () => void {
  const navigate = useNavigate();
  return useCallback(() => {
    const idx = (window.history.state as { idx?: number } | null)?.idx ?? 0;
    if (idx > 0) navigate(-1);
    else navigate(parent, { replace: true });
  }, [navigate, parent]);
}

export function PhonePage({
  title,
  parent,
  children,
  footer,
  actions,
  testId,
}: {
  title: string;
  /** The page the back arrow leads to; none on a tab's own page. */
  parent?: string;
  children: ReactNode;
  /** A form's actions: the page becomes a form page, without the tab bar. */
  footer?: ReactNode;
  actions?: ReactNode;
  testId?: string;
}) {
  const { t, dir } = useT();
  const back = useBack(parent ?? '/m');
  return (
    <section className="phone-page ps-page" dir={dir} data-phone-form={footer ? '' : undefined} data-testid={testId}>
      <header className="ps-head">
        {parent && (
          <button type="button" className="ghost ps-back" aria-label={t('ps.back')} onClick={back}>
            <span aria-hidden="true">{dir === 'rtl' ? '→' : '←'}</span>
          </button>
        )}
        <h1>{title}</h1>
        {actions && <div className="ps-head-actions">{actions}</div>}
      </header>
      {children}
      {footer && <footer className="ps-footer">{footer}</footer>}
    </section>
  );
}

export function LoadFailed({ onRetry, note }: { onRetry: () => void; note?: string }) {
  const { t } = useT();
  return (
    <div className="phone-card ps-failed" role="alert" data-testid="load-failed">
      <p>{t('phone.loadError')}</p>
      {note && <p className="muted">{note}</p>}
      <button type="button" onClick={onRetry}>
        {t('phone.retry')}
      </button>
    </div>
  );
}

/** A text kept in one piece whatever the page's direction (a code, a number). */
export function Whole({ children, className }: { children: ReactNode; className?: string }) {
  return <bdi className={`ps-whole ${className ?? ''}`}>{children}</bdi>;
}

export const HIDDEN_AMOUNT = '••••';

export function Amount({ value, hide = false, signed = false }: { value: number; hide?: boolean; signed?: boolean }) {
  const { money } = useMoney();
  if (hide) return <Whole className="num">{HIDDEN_AMOUNT}</Whole>;
  return <Whole className="num">{`${signed && value > 0 ? '+' : ''}${money(value)}`}</Whole>;
}

export interface Chip<K extends string> {
  key: K;
  label: string;
  count?: number;
}

export function Chips<K extends string>({ chips, value, onChange, label }: { chips: Chip<K>[]; value: K; onChange: (k: K) => void; label: string }) {
  return (
    <div className="phone-chips" role="radiogroup" aria-label={label}>
      {chips.map((c) => (
        <button key={c.key} type="button" role="radio" aria-checked={value === c.key} onClick={() => onChange(c.key)}>
          {c.label}
          {c.count !== undefined && <span className="ps-count"> {c.count}</span>}
        </button>
      ))}
    </div>
  );
}

const PERIOD_KEYS: Record<Period, string> = { today: 'ps.period.today', week: 'ps.period.week', month: 'ps.period.month', year: 'ps.period.year' };

export function PeriodChoice({ value, onChange, periods = ['today', 'week', 'month'] }: { value: Period; onChange: (p: Period) => void; periods?: Period[] }) {
  const { t } = useT();
  return <Chips label={t('ps.period')} value={value} onChange={onChange} chips={periods.map((p) => ({ key: p, label: t(PERIOD_KEYS[p]) }))} />;
}

/** A labelled control: the label names the control alone; its hint and error are described by it. */
/**
 * A number field that keeps the keys as typed while it has the focus ("12,"
 * on the way to "12,50", "1" on the way to "12"), and shows `shown`, the
 * number they made, once it leaves: a field that showed the stored number at
 * each key lost every key that did not yet make one.
 */
export function TypedNumber({ shown, onText, ...input }: { shown: string; onText: (text: string) => void } & Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange'>) {
  const [typing, setTyping] = useState<string | null>(null);
  return (
    <input
      {...input}
      value={typing ?? shown}
      onFocus={(e) => {
        setTyping(shown);
        input.onFocus?.(e);
      }}
      onBlur={(e) => {
        setTyping(null);
        input.onBlur?.(e);
      }}
      onChange={(e) => {
        setTyping(e.target.value);
        onText(e.target.value);
      }}
    />
  );
}

export function Field({ label, error, hint, children }: { label: string; error?: string; hint?: string; children: ReactElement }) {
  const id = useId();
  const control = cloneElement(children as ReactElement<Record<string, unknown>>, {
    id,
    'aria-describedby': [hint ? `${id}-hint` : '', error ? `${id}-error` : ''].filter(Boolean).join(' ') || undefined,
    'aria-invalid': error ? true : undefined,
  });
  return (
    <div className="ps-field">
      <label htmlFor={id}>{label}</label>
      {control}
      {hint && (
        <small className="muted" id={`${id}-hint`}>
          {hint}
        </small>
      )}
      {error && (
        <small className="ps-error" role="alert" id={`${id}-error`}>
          {error}
        </small>
      )}
    </div>
  );
}

export function Switch({ label, hint, checked, onChange, disabled }: { label: string; hint?: string; checked: boolean; onChange: (on: boolean) => void; disabled?: boolean }) {
  return (
    <label className="phone-switch">
      <input type="checkbox" role="switch" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <span>
        {label}
        {hint && <small>{hint}</small>}
      </span>
    </label>
  );
}

export function Row({ label, children, testId }: { label: ReactNode; children?: ReactNode; testId?: string }) {
  return (
    <div className="ps-row" data-testid={testId}>
      <span>{label}</span>
      {children !== undefined && <strong>{children}</strong>}
    </div>
  );
}

export function LinkRow({ onClick, children, icon = true }: { onClick: () => void; children: ReactNode; icon?: boolean }) {
  return (
    <button type="button" className="ps-link-row" onClick={onClick}>
      <span>{children}</span>
      {icon && <Icon name="more" size={14} />}
    </button>
  );
}

export interface Loaded<T> {
  data: T | undefined;
  failed: boolean;
  reload: () => void;
}

/**
 * Reads what a screen shows; a failure keeps what was shown and marks the
 * screen failed (its panel offers "Réessayer"). Only the latest read counts.
 */
export function useLoaded<T>(load: () => Promise<T>, deps: unknown[], what: string): Loaded<T> {
  const [data, setData] = useState<T | undefined>();
  const [failed, setFailed] = useState(false);
  const [round, setRound] = useState(0);
  const asked = useRef(0);
  useEffect(() => {
    const mine = ++asked.current;
    load().then(
      (v) => {
        if (mine !== asked.current) return;
        setData(v);
        setFailed(false);
      },
      (error: unknown) => {
        if (mine !== asked.current) return;
        logEntry('warn', `[phone] ${what} could not be read`, { error: String(error) });
        setFailed(true);
      },
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, round]);
  return { data, failed, reload: useCallback(() => setRound((n) => n + 1), []) };
}

/** Runs `cb` whenever the given window events fire. */
export function useWindowEvents(names: readonly string[], cb: () => void): void {
  const ref = useRef(cb);
  ref.current = cb;
  useEffect(() => {
    const run = () => ref.current();
    for (const n of names) window.addEventListener(n, run);
    return () => {
      for (const n of names) window.removeEventListener(n, run);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [names.join('|')]);
}
