// The register this window is bound to. Without a binding the screens that
// record money or stock are blocked with the error that explains why.
import { createContext, useCallback, useContext, useEffect, useState, type ReactNode } from 'react';
import { callCore } from '../data/commands';
import { failureMessage } from '../data/refusal';
import { useT } from '../i18n/LanguageProvider';

export interface RegisterBinding {
  id?: string;
  name?: string;
  [extra: string]: unknown;
}
export interface BindingStatus {
  binding: RegisterBinding | null;
  error: string | null;
}

interface BindingState {
  status: BindingStatus;
  loading: boolean;
  retry: () => Promise<void>;
  refresh: () => Promise<void>;
  rename: (name: string) => Promise<void>;
}

const Ctx = createContext<BindingState | undefined>(undefined);

function asStatus(raw: unknown): BindingStatus {
  const r = (raw && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
  const binding = r.binding && typeof r.binding === 'object' ? (r.binding as RegisterBinding) : null;
  return { binding, error: typeof r.error === 'string' ? r.error : null };
}

export function RegisterBindingProvider({ children }: { children: ReactNode }) {
  const [status, setStatus] = useState<BindingStatus>({ binding: null, error: null });
  const [loading, setLoading] = useState(true);

  const refresh = useCallback(async () => {
    try {
      setStatus(asStatus(await callCore('register_binding_status')));
    } catch (e) {
      setStatus({ binding: null, error: failureMessage(e) });
    } finally {
      setLoading(false);
    }
  }, []);
  useEffect(() => {
    void refresh();
  }, [refresh]);

  const retry = useCallback(async () => {
    setLoading(true);
    try {
      setStatus(asStatus(await callCore('register_binding_retry')));
    } catch (e) {
      setStatus((s) => ({ ...s, error: failureMessage(e) }));
    } finally {
      setLoading(false);
    }
  }, []);

  const rename = useCallback(async (name: string) => {
    const binding = await callCore<RegisterBinding>('register_rename', { name });
    setStatus((s) => ({ ...s, binding }));
  }, []);

  return <Ctx.Provider value={{ status, loading, retry, refresh, rename }}>{children}</Ctx.Provider>;
}

export function useRegisterBinding() {
  const v = useContext(Ctx);
  if (!v) throw new Error('useRegisterBinding must be used inside RegisterBindingProvider');
  return { binding: v.status.binding, rename: v.rename };
}

export function useRegisterBindingRecovery() {
  const v = useContext(Ctx);
  if (!v) throw new Error('useRegisterBindingRecovery must be used inside RegisterBindingProvider');
  return { status: v.status, loading: v.loading, retry: v.retry, refresh: v.refresh };
}

/** Shows its screen only when the window is bound to a register. */
export function BindingGuard({ children }: { children: ReactNode }) {
  const { binding } = useRegisterBinding();
  const { status } = useRegisterBindingRecovery();
  const { t, dir } = useT();
  if (binding) return <>{children}</>;
  return (
    <div className="centred binding-message" dir={dir} data-testid="binding-guard">
      {status.error ? (
        <>
          <h2 className="destructive">{t('binding.unknown')}</h2>
          <p>{t('binding.explain')}</p>
          <pre className="mono">{status.error}</pre>
        </>
      ) : (
        <p>{t('binding.identifying')}</p>
      )}
    </div>
  );
}
