// The global keyboard layer of the desktop face.
import { useEffect, useRef, useState } from 'react';
import { useModalFocus } from '../components/use_modal_focus';
import { useLocation, useNavigate } from 'react-router-dom';
import { PAGE_EVENTS, onPageEvent, sendPageEvent } from '../data/page_events';
import { useT } from '../i18n/LanguageProvider';
import { useUserStore } from '../signin/UserStoreProvider';
import { SECTIONS, controlTarget, pathRule, sectionAllowed, type Section, type Viewer } from './guards';
import { askHandlers, leaveIntent, shortcutsBlocked } from './shortcut_registry';
import { useToast } from './Toasts';
import { EXISTING_PATHS } from './existing_paths';

const TIP_DELAY_MS = 450;
const exists = (path: string) => EXISTING_PATHS.has(path);

function visible(el: Element): boolean {
  const r = (el as HTMLElement).getBoundingClientRect?.();
  return !!r && r.width > 0 && r.height > 0;
}

function openDialogs(): HTMLElement[] {
  // The guided tours' prompt and step panel stand beside the page: not a layer of it.
  return [...document.querySelectorAll<HTMLElement>('[role="dialog"]:not([data-guide-aside])')].filter(visible);
}

function helpOpen(): HTMLElement | undefined {
  return openDialogs().find((d) => d.hasAttribute('data-kr-help'));
}

function otherDialogs(): HTMLElement[] {
  return openDialogs().filter((d) => !d.hasAttribute('data-kr-help'));
}

/** The topmost dialog, else the topmost till overlay, else the control panel, else the page. */
function activeLayer(): ParentNode {
  const dialogs = otherDialogs();
  if (dialogs.length) return dialogs[dialogs.length - 1];
  const overlays = [...document.querySelectorAll<HTMLElement>('[data-kr-overlay]')].filter(visible);
  if (overlays.length) return overlays[overlays.length - 1];
  const panel = [...document.querySelectorAll<HTMLElement>('[data-kr-control-panel]')].find(visible);
  return panel ?? document;
}

function marked(layer: ParentNode, action: string): HTMLElement | undefined {
  return [...layer.querySelectorAll<HTMLElement>(`[data-shortcut="${action}"]`)].find(
    (el) => visible(el) && !(el as HTMLButtonElement).disabled,
  );
}

function inTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el) return false;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable;
}

function letterOf(e: KeyboardEvent): string {
  return e.code.startsWith('Key') ? e.code.slice(3) : e.key.toUpperCase();
}

// ---- Lists ------------------------------------------------------------------

function handleList(e: KeyboardEvent): boolean {
  if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return false;
  const target = e.target as HTMLElement | null;
  if (!target) return false;
  if (e.key === 'ArrowDown' && target.getAttribute('data-shortcut') === 'search') {
    const list = [...document.querySelectorAll<HTMLElement>('[data-shortcut-list]')].find(
      (l) => visible(l) && l.getAttribute('data-shortcut-list') !== 'own',
    );
    if (!list) return false;
    const first = rowsOf(list)[0];
    (first ?? list).focus();
    e.preventDefault();
    return true;
  }
  const list = target.closest<HTMLElement>('[data-shortcut-list]');
  if (!list || list.getAttribute('data-shortcut-list') === 'own') return false;
  const rows = rowsOf(list);
  const row = target.closest<HTMLElement>('[data-shortcut-row]');
  if (target !== list && (!row || !rows.includes(row))) return false;
  const at = row ? rows.indexOf(row) : -1;
  const focus = (i: number) => {
    const r = rows[Math.max(0, Math.min(rows.length - 1, i))];
    if (r) {
      r.focus();
      r.scrollIntoView?.({ block: 'nearest' });
    }
  };
  switch (e.key) {
    case 'ArrowDown':
      focus(at + 1);
      break;
    case 'ArrowUp':
      focus(at <= 0 ? 0 : at - 1);
      break;
    case 'Home':
      focus(0);
      break;
    case 'End':
      focus(rows.length - 1);
      break;
    case 'Enter':
      if (!row) return false;
      (row.querySelector<HTMLElement>('[data-row-action="open"]') ??
        (row.getAttribute('data-shortcut-row') === 'click' ? row : undefined))?.click();
      break;
    case 'Delete':
      if (!row) return false;
      row.querySelector<HTMLElement>('[data-row-action="delete"]')?.click();
      break;
    default:
      return false;
  }
  e.preventDefault();
  return true;
}

function rowsOf(list: HTMLElement): HTMLElement[] {
  return [...list.querySelectorAll<HTMLElement>('[data-shortcut-row]')].filter(visible);
}

// ---- Layer ------------------------------------------------------------------

interface Tip {
  x: number;
  y: number;
  text: string;
}

export function ShortcutLayer() {
  const store = useUserStore();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const toast = useToast();
  const { t } = useT();
  const [helpShown, setHelpShown] = useState(false);
  const [tips, setTips] = useState<Tip[]>([]);
  const tipTimer = useRef<ReturnType<typeof setTimeout>>();
  const state = useRef({ store, pathname, t, toast, navigate });
  state.current = { store, pathname, t, toast, navigate };

  useEffect(() => onPageEvent(PAGE_EVENTS.openShortcutHelp, () => setHelpShown(true)), []);
  useEffect(() => clearTips(), [pathname]);

  function clearTips() {
    if (tipTimer.current) clearTimeout(tipTimer.current);
    tipTimer.current = undefined;
    setTips([]);
  }

  useEffect(() => {
    const viewer = (): Viewer => ({ openMode: state.current.store.isOpenMode, account: state.current.store.currentUser });
    const deny = (label: string) =>
      state.current.toast({
        title: state.current.t('shortcuts.denied', { label }),
        description: state.current.t('shortcuts.deniedText'),
        variant: 'destructive',
      });
    const go = (path: string, remember = false) => {
      if (state.current.pathname === path) return;
      state.current.navigate(path, remember ? { state: { from: state.current.pathname } } : undefined);
    };

    const showTips = () => {
      const layer = activeLayer();
      const found: Tip[] = [];
      layer.querySelectorAll<HTMLElement>('[aria-keyshortcuts]').forEach((el) => {
        if (!visible(el)) return;
        const combo = el.getAttribute('aria-keyshortcuts') ?? '';
        const r = el.getBoundingClientRect();
        found.push({ x: r.left + r.width / 2, y: r.top, text: combo.replace(/^Alt\+/, '') });
      });
      setTips(found);
    };

    const section = (s: Section) => {
      if (askHandlers('section', s.id)) return;
      if (!sectionAllowed(viewer(), s)) return deny(state.current.t(s.label));
      if (s.id === 'till') return go('/register');
      if (s.id === 'settings') return go('/settings', true);
      go(s.path);
    };

    const onKeyDown = (e: KeyboardEvent) => {
      const signedIn = state.current.store.isOpenMode || !!state.current.store.currentUser;
      if (e.key === 'Alt') {
        if (!e.repeat && !e.ctrlKey && !e.shiftKey && !e.metaKey && signedIn) {
          sendPageEvent(PAGE_EVENTS.revealDock);
          if (tipTimer.current) clearTimeout(tipTimer.current);
          tipTimer.current = setTimeout(showTips, TIP_DELAY_MS);
        }
        return;
      }
      clearTips();

      const help = helpOpen();
      const dialogOpen = otherDialogs().length > 0;
      const isHelpKey =
        (e.key === '?' && !e.ctrlKey && !e.altKey && !inTextField(e.target) && !dialogOpen) ||
        (e.altKey && !e.ctrlKey && letterOf(e) === 'H');
      if (isHelpKey) {
        e.preventDefault();
        setHelpShown((v) => !v);
        return;
      }
      if (handleList(e)) return;

      let kind: 'control' | 'section' | 'new' | 'search' | 'save' | undefined;
      let target: Section | undefined;
      if (e.altKey && !e.ctrlKey && !e.metaKey) {
        const letter = letterOf(e);
        if (letter === 'G') kind = 'control';
        else {
          target = SECTIONS.find((s) => s.letter === letter && (s.id === 'till' || s.id === 'settings' || exists(s.path)));
          if (target) kind = 'section';
        }
      } else if ((e.ctrlKey || e.metaKey) && !e.altKey) {
        const letter = letterOf(e);
        if (letter === 'N') kind = 'new';
        else if (letter === 'F') kind = 'search';
        else if (letter === 'S' || e.key === 'Enter') kind = 'save';
      }
      if (!kind) return;
      if (!signedIn || shortcutsBlocked()) return;
      if (help) setHelpShown(false);

      const layer = activeLayer();
      if (kind === 'save') {
        const button = marked(layer, 'save');
        if (button) {
          e.preventDefault();
          button.click();
        } else if (e.key !== 'Enter') e.preventDefault();
        return;
      }
      if (kind === 'search') {
        e.preventDefault();
        const field = marked(layer, 'search') as HTMLInputElement | undefined;
        if (field) {
          field.focus();
          field.select?.();
        } else if (!dialogOpen) askHandlers('search');
        return;
      }
      if (kind === 'new') {
        e.preventDefault();
        const button = marked(layer, 'new');
        if (button) return button.click();
        if (dialogOpen) return state.current.toast({ title: state.current.t('shortcuts.closeDialogFirst') });
        if (askHandlers('newItem')) return;
        if (!exists('/management/products')) return;
        if (!pathRule(viewer(), '/management/products')) return deny(state.current.t('dock.articles'));
        leaveIntent('product.new');
        return go('/management/products');
      }
      e.preventDefault();
      if (dialogOpen) return state.current.toast({ title: state.current.t('shortcuts.closeDialogFirst') });
      if (kind === 'control') {
        if (askHandlers('control')) return;
        const to = controlTarget(viewer(), state.current.pathname, exists);
        if (!to) return deny(state.current.t('shortcuts.control'));
        return go(to);
      }
      if (target) section(target);
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.key === 'Alt') clearTips();
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keyup', onKeyUp);
    window.addEventListener('blur', clearTips);
    window.addEventListener('scroll', clearTips, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('keyup', onKeyUp);
      window.removeEventListener('blur', clearTips);
      window.removeEventListener('scroll', clearTips, true);
    };
  }, []);

  return (
    <>
      {tips.map((tip, i) => (
        <span key={i} className="shortcut-tip" style={{ left: tip.x, top: tip.y }}>
          {tip.text}
        </span>
      ))}
      {helpShown && <ShortcutHelp onClose={() => setHelpShown(false)} />}
    </>
  );
}

function ShortcutHelp({ onClose }: { onClose: () => void }) {
  const store = useUserStore();
  const { t, dir } = useT();
  const focusBox = useRef<HTMLDivElement>(null);
  useModalFocus(focusBox);
  const viewer: Viewer = { openMode: store.isOpenMode, account: store.currentUser };
  const { pathname } = useLocation();
  const sections = SECTIONS.filter(
    (s) => (s.id === 'till' || s.id === 'settings' || exists(s.path)) && sectionAllowed(viewer, s),
  );
  const row = (keys: string, text: string) => (
    <li key={keys + text}>
      <kbd>{keys}</kbd> <span>{text}</span>
    </li>
  );
  return (
    <div className="overlay" onClick={onClose}>
      <div
        ref={focusBox}
        role="dialog"
        aria-modal="true"
        data-kr-help=""
        className="dialog help-dialog"
        dir={dir}
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => e.key === 'Escape' && onClose()}
      >
        <h2>{t('shortcuts.help.title')}</h2>
        <p className="muted">{t('shortcuts.help.subtitle')}</p>
        <h3>{t('shortcuts.help.goTo')}</h3>
        <ul>
          {row('Alt+G', t('shortcuts.help.control'))}
          {sections.map((s) => row(`Alt+${s.letter}`, t(s.label)))}
          {row('Alt+H', t('shortcuts.help.help'))}
        </ul>
        <h3>{t('shortcuts.help.onPage')}</h3>
        <ul>
          {row('Ctrl+N', t('shortcuts.help.new'))}
          {row('Ctrl+F', t('shortcuts.help.search'))}
          {row('Ctrl+S', t('shortcuts.help.save'))}
          {row(t('shortcuts.help.escapeKey'), t('shortcuts.help.escape'))}
        </ul>
        <h3>{t('shortcuts.help.lists')}</h3>
        <ul>
          {row('Tab / Shift+Tab', t('shortcuts.help.tab'))}
          {row('↓', t('shortcuts.help.down'))}
          {row('↑ / ↓ / Début / Fin', t('shortcuts.help.move'))}
          {row('Entrée', t('shortcuts.help.enter'))}
          {row('Espace', t('shortcuts.help.space'))}
          {row('Suppr', t('shortcuts.help.delete'))}
        </ul>
        {pathname === '/register' && <div data-kr-till-keys="" />}
        <div className="dialog-buttons">
          <button type="button" onClick={onClose}>
            {t('common.close')}
          </button>
        </div>
      </div>
    </div>
  );
}
