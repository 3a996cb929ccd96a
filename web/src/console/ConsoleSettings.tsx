// The console settings: every setting of this PC in one searchable list by
// category, each marked "Modifié" when it differs from its default, with
// the count in the status bar. The documents, the database and the other
// PCs, and the updates keep the settings screen's own blocks (the database
// keeps its test before use).
import { lazy, Suspense, useEffect, useMemo, useRef, useState, type ComponentType } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { hasDesktopRuntime } from '../data/commands';
import { settingsStore } from '../data/runtime';
import { useT } from '../i18n/LanguageProvider';
import { assignHotkey, capture } from '../settings/commands/command_rules';
import { readSettings, type Device } from '../settings/settings_doc';
import { SystemSection } from '../settings/system/SystemSection';
import { UpdatesSection } from '../settings/updates/UpdatesSection';
import { useSettings } from '../settings/useSettings';
import { Loading } from '../shell/Guards';
import { ZoomControl } from '../shell/DisplayZoom';
import { useUserStore } from '../signin/UserStoreProvider';
import { ConsoleHeader, ConsoleStatusBar, Keycap, SmallCaps } from './ConsoleChrome';
import { isConsoleKey } from './console_modules';
import { CATEGORIES, isModified, searchFinds, settingRows, type Category, type SettingRow } from './console_settings';
import '../settings/settings.css';
import './console.css';

const DocumentsSection = lazy(() => import('../settings/documents/DocumentsSection'));
const TillSection = lazy(() => import('../settings/till/TillSection'));

/** The categories shown as the settings screen's own blocks. */
const BLOCKS: Partial<Record<Category, ComponentType>> = {
  documents: DocumentsSection,
  database: SystemSection,
  registers: TillSection,
  updates: UpdatesSection,
};

function HotkeyControl({ row, label }: { row: SettingRow; label: string }) {
  const { t } = useT();
  const [listening, setListening] = useState(false);
  const [refused, setRefused] = useState('');
  const action = row.id.slice('hotkey:'.length);
  return (
    <span className="console-hotkey">
      <button
        type="button"
        aria-label={label}
        aria-pressed={listening}
        onClick={() => setListening(true)}
        onBlur={() => setListening(false)}
        onKeyDown={(e) => {
          if (!listening) return;
          e.preventDefault();
          e.stopPropagation();
          const c = capture(e);
          if (c.kind === 'ignore') return;
          setListening(false);
          if (c.kind === 'refused') return setRefused(c.combo);
          setRefused('');
          void settingsStore.update((raw) => {
            const custom = readSettings(raw).customHotkeys;
            return { ...raw, customHotkeys: c.kind === 'remove' ? { ...custom, [action]: '' } : assignHotkey(custom, action, c.combo).custom };
          });
        }}
      >
        {listening ? t('cs.st.pressKey') : row.value ? <Keycap>{String(row.value)}</Keycap> : '—'}
      </button>
      {refused && <span className="console-error">{t('cs.st.keyRefused', { key: refused })}</span>}
    </span>
  );
}

export default function ConsoleSettings() {
  const { t, dir } = useT();
  const navigate = useNavigate();
  const location = useLocation();
  const store = useUserStore();
  const { settings, updateSettings, updateHardware, resetHotkeys } = useSettings();
  const [search, setSearch] = useState('');
  const searchRef = useRef<HTMLInputElement>(null);
  const rows = useMemo(() => settingRows(settings), [settings]);
  const modified = rows.filter(isModified).length;
  const from = (location.state as { from?: unknown } | null)?.from;
  const back = () => navigate(typeof from === 'string' ? from : '/');

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && e.target === searchRef.current) {
        searchRef.current?.blur();
        return;
      }
      if (isConsoleKey(e) && e.key === '/') {
        e.preventDefault();
        searchRef.current?.focus();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const apply = (row: SettingRow, value: string | boolean) => {
    const [device, field] = row.id.split('.');
    if (field) void updateHardware(device as Device, { [field]: value });
    else void updateSettings({ [row.id]: value });
  };
  const label = (r: SettingRow) => t(r.label, r.labelValues);
  const hint = (r: SettingRow) => (r.hint ? t(r.hint, r.hintValues) : '');
  const categoryName = (c: Category) => t(`cs.st.cat.${c}`);
  const shownRows = rows.filter((r) => searchFinds(search, [label(r), hint(r), categoryName(r.category)]));
  const zoomShown = searchFinds(search, [t('zoom.label'), categoryName('interface')]);
  const blocks = (Object.keys(BLOCKS) as Category[]).filter((c) => (c !== 'updates' || hasDesktopRuntime()) && searchFinds(search, [categoryName(c)]));
  const nothing = shownRows.length === 0 && blocks.length === 0 && !zoomShown;

  const control = (r: SettingRow) => {
    const name = label(r);
    switch (r.kind) {
      case 'switch':
        return <input type="checkbox" role="switch" aria-label={name} checked={r.value === true} onChange={(e) => apply(r, e.target.checked)} />;
      case 'choice':
        return (
          <select aria-label={name} value={String(r.value)} onChange={(e) => apply(r, e.target.value)}>
            {r.options?.map(([value, text]) => (
              <option key={value} value={value}>{t(text)}</option>
            ))}
          </select>
        );
      case 'text':
        return <input aria-label={name} defaultValue={String(r.value)} dir="ltr" onBlur={(e) => e.target.value !== r.value && apply(r, e.target.value.trim())}
          onKeyDown={(e) => e.key === 'Enter' && (e.target as HTMLInputElement).blur()} />;
      case 'hotkey':
        return <HotkeyControl row={r} label={name} />;
    }
  };

  return (
    <div className="console-layout" dir={dir} data-screen="console-settings">
      <ConsoleHeader
        context={t('cs.st.context')}
        right={
          <>
            <span className="console-user">{(store.currentUser?.name ?? '').toLocaleUpperCase()}</span>
            <button type="button" onClick={back}>{dir === 'rtl' ? '→' : '←'} {t('settings.back')}</button>
          </>
        }
      />
      <main className="console-content console-screen">
        <div className="console-toolbar">
          <input ref={searchRef} type="search" placeholder={t('cs.search')} aria-label={t('cs.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
        </div>
        {nothing && <p className="muted" data-testid="console-settings-none">{t('cs.st.none', { search: search.trim() })}</p>}
        {CATEGORIES.map((c) => {
          const mine = shownRows.filter((r) => r.category === c);
          const Block = blocks.includes(c) ? BLOCKS[c] : undefined;
          const zoom = c === 'interface' && zoomShown;
          if (mine.length === 0 && !Block && !zoom) return null;
          return (
            <section key={c} className="console-panel" data-category={c} aria-label={categoryName(c)}>
              <SmallCaps>{categoryName(c)}</SmallCaps>
              {c === 'hotkeys' && mine.length > 0 && (
                <button type="button" onClick={() => void resetHotkeys()}>{t('cs.st.resetKeys')}</button>
              )}
              <table className="console-table">
                <tbody>
                  {zoom && (
                    <tr>
                      <td>{t('zoom.label')}</td>
                      <td><ZoomControl /></td>
                      <td />
                    </tr>
                  )}
                  {mine.map((r) => (
                    <tr key={r.id} data-setting={r.id}>
                      <td>
                        {label(r)}
                        {r.hint && <div className="muted">{hint(r)}</div>}
                      </td>
                      <td>{control(r)}</td>
                      <td>{isModified(r) && <span className="console-tag warn" data-testid="console-modified">{t('cs.st.modified')}</span>}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
              {Block && (
                <Suspense fallback={<Loading />}>
                  <div className="settings-content">
                    <Block />
                  </div>
                </Suspense>
              )}
            </section>
          );
        })}
      </main>
      <ConsoleStatusBar cells={[<span data-testid="console-modified-count">{t(modified <= 1 ? 'cs.st.modifiedOne' : 'cs.st.modifiedMany', { count: modified })}</span>]} />
    </div>
  );
}
