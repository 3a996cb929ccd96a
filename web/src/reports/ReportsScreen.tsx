// The reports screen (`/management/reports`): three workspaces, one shown at
// a time; the accounting and management ones list their tools in a column
// and show the chosen tool beside it. The workspace and each column's tool
// are the account's preferences; the address parameter `view` opens a
// management tool directly.
import { lazy, Suspense, useEffect, type ComponentType } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { oneOf, usePreference } from '../data/use_preference';
import { useT } from '../i18n/LanguageProvider';
import { Loading } from '../shell/Guards';
import { ActivityWorkspace } from './ActivityWorkspace';
import {
  ACCOUNTING_VIEWS,
  MANAGEMENT_VIEWS,
  PREFS_SCOPE,
  WORKSPACES,
  toolsOf,
  viewFromAddress,
  type AccountingView,
  type ManagementView,
  type Tool,
  type Workspace,
} from './report_frame';
import '../books/books.css';
import './reports.css';

const PANELS: Record<Tool, ComponentType> = {
  periods: lazy(() => import('../accounting/PeriodsPanel')),
  vat: lazy(() => import('../accounting/VatPanel')),
  ledger: lazy(() => import('../accounting/LedgerPanel')),
  statements: lazy(() => import('../accounting/StatementsPanel')),
  charges: lazy(() => import('../expenses/RecurringChargesPanel')),
  reconciliation: lazy(() => import('../bank/BankPanel')),
  pack: lazy(() => import('../pack/PackPanel')),
};

export default function ReportsScreen() {
  const { t, dir } = useT();
  const location = useLocation();
  const navigate = useNavigate();
  const [workspace, setWorkspace] = usePreference<Workspace>(PREFS_SCOPE, 'workspace', 'activity', oneOf(WORKSPACES));
  const [accountingView, setAccountingView] = usePreference<AccountingView>(PREFS_SCOPE, 'accountingView', 'periods', oneOf(ACCOUNTING_VIEWS));
  const [managementView, setManagementView] = usePreference<ManagementView>(PREFS_SCOPE, 'managementView', 'charges', oneOf(MANAGEMENT_VIEWS));

  // A tool named in the address opens once and is kept; the parameter then
  // leaves the address, so that choosing another workspace stays chosen.
  const addressed = viewFromAddress(location.search);
  useEffect(() => {
    if (!addressed) return;
    setWorkspace('management');
    setManagementView(addressed);
    const params = new URLSearchParams(location.search);
    params.delete('view');
    const rest = params.toString();
    navigate({ pathname: location.pathname, search: rest ? `?${rest}` : '' }, { replace: true });
  }, [addressed, location.pathname, location.search, navigate, setManagementView, setWorkspace]);

  const shownWorkspace: Workspace = addressed ? 'management' : workspace;
  const tool: Tool | undefined =
    shownWorkspace === 'accounting' ? accountingView : shownWorkspace === 'management' ? (addressed ?? managementView) : undefined;
  const chooseTool = (next: Tool) => {
    if ((ACCOUNTING_VIEWS as readonly string[]).includes(next)) setAccountingView(next as AccountingView);
    else setManagementView(next as ManagementView);
  };
  const Panel = tool ? PANELS[tool] : undefined;

  return (
    <section className="screen reports" dir={dir} data-screen="reports">
      <header className="reports-head">
        <h1>{t('reports.title')}</h1>
        <p className="muted">{t('reports.hint')}</p>
      </header>
      <div className="reports-workspaces" role="tablist" aria-label={t('reports.title')}>
        {WORKSPACES.map((w) => (
          <button
            key={w}
            type="button"
            role="tab"
            aria-selected={shownWorkspace === w}
            className={`reports-workspace${shownWorkspace === w ? ' active' : ''}`}
            data-tour={`reports.ws-${w}`}
            onClick={() => setWorkspace(w)}
          >
            <strong>{t(`reports.ws.${w}`)}</strong>
            <span className="muted">{t(`reports.ws.${w}.desc`)}</span>
          </button>
        ))}
      </div>
      {shownWorkspace === 'activity' ? (
        <ActivityWorkspace />
      ) : (
        <div className="reports-tools-layout">
          <nav className="reports-tools" aria-label={t(`reports.column.${shownWorkspace}`)}>
            <h2>{t(`reports.column.${shownWorkspace}`)}</h2>
            {toolsOf(shownWorkspace).map((id) => (
              <button
                key={id}
                type="button"
                aria-current={tool === id ? 'page' : undefined}
                className={`reports-tool${tool === id ? ' active' : ''}`}
                data-tour={`reports.tool-${id}`}
                onClick={() => chooseTool(id)}
              >
                <strong>{t(`reports.tool.${id}`)}</strong>
                <span className="muted">{t(`reports.tool.${id}.desc`)}</span>
              </button>
            ))}
          </nav>
          <div className="reports-tool-body" data-tool={tool}>
            {Panel && (
              <Suspense fallback={<Loading />}>
                <Panel key={tool} />
              </Suspense>
            )}
          </div>
        </div>
      )}
    </section>
  );
}
