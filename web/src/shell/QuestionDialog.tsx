// The global question dialog: confirmations and text questions, queued and
// shown one at a time.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { useModalFocus } from '../components/use_modal_focus';
import { useT } from '../i18n/LanguageProvider';

export interface ConfirmQuestion {
  title: string;
  description?: string;
  confirmLabel?: string;
  destructive?: boolean;
}
export interface TextQuestion {
  title: string;
  description?: string;
  placeholder?: string;
  defaultValue?: string;
  minLength?: number;
  /** The most the answer may hold, in UTF-16 code units (the field stops there). */
  maxLength?: number;
}

type Pending =
  | { kind: 'confirm'; q: ConfirmQuestion; resolve: (v: boolean) => void }
  | { kind: 'text'; q: TextQuestion; resolve: (v: string | undefined) => void };

interface Questions {
  confirm: (q: ConfirmQuestion) => Promise<boolean>;
  text: (q: TextQuestion) => Promise<string | undefined>;
}

const Ctx = createContext<Questions | undefined>(undefined);

export function QuestionProvider({ children }: { children: ReactNode }) {
  const [queue, setQueue] = useState<Pending[]>([]);
  const confirm = useCallback(
    (q: ConfirmQuestion) => new Promise<boolean>((resolve) => setQueue((l) => [...l, { kind: 'confirm', q, resolve }])),
    [],
  );
  const text = useCallback(
    (q: TextQuestion) =>
      new Promise<string | undefined>((resolve) => setQueue((l) => [...l, { kind: 'text', q, resolve }])),
    [],
  );
  const head = queue[0];
  const done = (answer: boolean | string | undefined) => {
    if (!head) return;
    (head.resolve as (v: unknown) => void)(answer);
    setQueue((l) => l.slice(1));
  };
  return (
    <Ctx.Provider value={{ confirm, text }}>
      {children}
      {head && <QuestionView key={queue.length + head.q.title} pending={head} done={done} />}
    </Ctx.Provider>
  );
}

export function QuestionView({ pending, done }: { pending: Pending; done: (a: boolean | string | undefined) => void }) {
  const { t, dir } = useT();
  const [value, setValue] = useState(pending.kind === 'text' ? (pending.q.defaultValue ?? '') : '');
  const input = useRef<HTMLInputElement>(null);
  const focusBox = useRef<HTMLDivElement>(null);
  useModalFocus(focusBox);
  useEffect(() => input.current?.focus(), []);
  const minLength = pending.kind === 'text' ? (pending.q.minLength ?? 1) : 0;
  const longEnough = value.trim().length >= minLength;
  const cancel = () => done(pending.kind === 'confirm' ? false : undefined);
  const ok = () => {
    if (pending.kind === 'confirm') done(true);
    else if (longEnough) done(value.trim());
  };
  const confirmLabel =
    pending.kind === 'confirm' ? (pending.q.confirmLabel ?? t('common.yes')) : t('common.save');
  return (
    <div className="overlay" data-kr-question="">
      <div
        ref={focusBox}
        role="dialog"
        aria-modal="true"
        className="dialog"
        dir={dir}
        onKeyDown={(e) => {
          if (e.key === 'Escape') cancel();
        }}
      >
        <h2>{pending.q.title}</h2>
        {pending.q.description && <p className="muted">{pending.q.description}</p>}
        {pending.kind === 'text' && (
          <input
            ref={input}
            value={value}
            placeholder={pending.q.placeholder}
            maxLength={pending.q.maxLength}
            onChange={(e) => setValue(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') ok();
            }}
          />
        )}
        <div className="dialog-buttons">
          <button type="button" onClick={cancel}>
            {t('common.cancel')}
          </button>
          <button
            type="button"
            className={pending.kind === 'confirm' && pending.q.destructive ? 'destructive' : 'primary'}
            disabled={pending.kind === 'text' && !longEnough}
            onClick={ok}
          >
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}

export function useQuestions(): Questions {
  const v = useContext(Ctx);
  if (!v) throw new Error('useQuestions must be used within QuestionProvider');
  return v;
}
