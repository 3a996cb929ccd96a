import { useEffect, useState } from 'react';
import { invoke } from './lib/ipc';

interface AppInfo {
  name: string;
  version: string;
  platform: string;
  is_packaged: boolean;
}

type State = { kind: 'loading' } | { kind: 'ready'; info: AppInfo } | { kind: 'failed'; error: string };

export function App() {
  const [state, setState] = useState<State>({ kind: 'loading' });

  useEffect(() => {
    let live = true;
    invoke<AppInfo>('app_get_info')
      .then((info) => live && setState({ kind: 'ready', info }))
      .catch((error: unknown) => live && setState({ kind: 'failed', error: String(error) }));
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="shell">
      <h1>Kavrelo</h1>
      {state.kind === 'loading' && <p className="muted">…</p>}
      {state.kind === 'ready' && (
        <p data-testid="version">
          Version <span id="kr-version">{state.info.version}</span>
        </p>
      )}
      {state.kind === 'failed' && (
        <p className="error" role="alert">
          {state.error}
        </p>
      )}
    </main>
  );
}
