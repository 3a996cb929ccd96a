// The guided tours' overlay: the welcome prompt, the hub, the step panel
// that points at one control at a time, and the end card. It reads nothing
// from the core but the cash-control level; the progress of each account is
// kept in local storage, and the welcome's answer also with the account's
// own preferences, so that a person who put it off is not asked again on
// another till or browser.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties } from 'react';
import { createPortal } from 'react-dom';
import { useLocation, useNavigate } from 'react-router-dom';
import { callCore } from '../../data/commands';
import { preferences, readSettingsDoc } from '../../data/runtime';
import { readKey, writeKey } from '../../data/storage';
import { effectiveHotkeys } from '../../settings/settings_doc';
import { useT } from '../../i18n/LanguageProvider';
import { readCashControlMode, CASH_CONTROL_KEY } from '../../till/protocol/cash_control';
import { useUserStore } from '../../signin/UserStoreProvider';
import { useStoreProfile } from '../StoreProfileProvider';
import { useUiStyle } from '../ui_style';
import { onGuideRequested } from './guide_launchers';
import { MapSymbol, useMountedLaunchers } from './GuideLauncher';
import { GUIDE_TEXTS, type GuideText } from './guide_texts';
import { copyAr } from './copy_ar';
import { copyEn } from './copy_en';
import { copyFr } from './copy_fr';
import { TOURS, type CashControl, type Step, type Tour, type Track } from './tour_catalogue';
import {
  closedByTillRule,
  copyOf,
  fillCopy,
  highlightOf,
  offeredTours,
  placePanel,
  progressKey,
  readProgress,
  runningSteps,
  searchTours,
  toursOnScreen,
  tracksShown,
  wellPlaced,
  withCompleted,
  type Progress,
  type Rect,
  type TourContext,
} from './tour_rules';
import { pictureSources } from './pictures';
import { useFreeSpot } from './use_free_spot';
import { GUIDE_PREF_SCOPE, WELCOMED_PREF, welcomedIn, withWelcomed } from './welcomed';
import './guide.css';

const BOOKS = { fr: copyFr, en: copyEn, ar: copyAr };

type View = { kind: 'idle' } | { kind: 'welcome' } | { kind: 'hub' } | { kind: 'tour'; tourId: string; index: number; dir: 1 | -1; afterSkip: boolean; run: number } | { kind: 'done'; tourId: string };

const cssEscape = (s: string) => (typeof CSS !== 'undefined' && CSS.escape ? CSS.escape(s) : s.replace(/["\\]/g, '\\$&'));

function visible(el: Element): boolean {
  const r = el.getBoundingClientRect();
  return r.width > 2 && r.height > 2 && r.bottom > 0 && r.right > 0 && r.top < window.innerHeight && r.left < window.innerWidth;
}

/** The first visible element bearing the marker, else the first with a box, else none. */
export function findMarker(name: string): Element | null {
  const all = [...document.querySelectorAll(`[data-tour="${cssEscape(name)}"]`)];
  return all.find(visible) ?? all.find((e) => e.getClientRects().length > 0) ?? null;
}

/**
 * The overlay's own container at the end of the page. Presses and focus
 * changes inside it stop there, so that the page's dialogs that close on an
 * outside press or focus stay open; a press on one of its buttons keeps the
 * focus where it was on the page.
 */
function useOwnContainer(): HTMLElement | null {
  const [box, setBox] = useState<HTMLElement | null>(null);
  useEffect(() => {
    const el = document.createElement('div');
    el.className = 'guide-container';
    const stop = (e: Event) => e.stopPropagation();
    const keepFocus = (e: Event) => {
      stop(e);
      if (e.target instanceof Element && e.target.closest('.guide-layer button')) e.preventDefault();
    };
    el.addEventListener('pointerdown', stop);
    el.addEventListener('mousedown', keepFocus);
    el.addEventListener('touchstart', stop, { passive: true });
    el.addEventListener('focusin', stop);
    el.addEventListener('focusout', stop);
    document.body.appendChild(el);
    setBox(el);
    return () => el.remove();
  }, []);
  return box;
}

const markerShown = (name: string) => {
  const el = findMarker(name);
  return !!el && visible(el);
};

export default function GuideOverlay() {
  const { language, dir, t: appText } = useT();
  const store = useUserStore();
  const { profile, loading } = useStoreProfile();
  const location = useLocation();
  const navigate = useNavigate();
  const style = useUiStyle();
  const consoleStyle = style === 'console';
  const launchers = useMountedLaunchers();
  const container = useOwnContainer();
  const gt = useCallback((key: GuideText, values?: Record<string, unknown>) => GUIDE_TEXTS[language === 'en' || language === 'ar' ? language : 'fr'][key].replace(/\{(\w+)\}/g, (w, k: string) => (values && k in values ? String(values[k]) : w)), [language]);

  const account = store.currentUser;
  const path = location.pathname;
  const active = store.isHydrated && !loading && (!!account || store.isOpenMode) && path !== '/' && path !== '/login' && path !== '/m' && !path.startsWith('/m/');
  const role: TourContext['role'] = account ? (account.role === 'manager' ? 'manager' : 'cashier') : store.isOpenMode ? 'open' : 'cashier';
  const [cash, setCash] = useState<CashControl>('full');
  const readCash = useCallback(() => {
    callCore('settings_get', { key: CASH_CONTROL_KEY }).then(
      (v) => setCash(readCashControlMode(v)),
      () => setCash('full'),
    );
  }, []);
  const perms = useMemo(() => store.getPermissions(account ?? undefined), [store, account]);
  const context = useMemo<TourContext>(() => ({ role, cash, can: (f) => !!perms[f] }), [role, cash, perms]);
  const offered = useMemo(() => offeredTours(context, false), [context]);

  // The account's progress record, read again when the account or profile changes.
  // The store profile by its id, else by the layout it was made for; either stays the same for an installation.
  const profileId = [profile.id, profile.layoutProfile].find((v): v is string => typeof v === 'string' && v !== '') ?? 'default';
  const key = progressKey(profileId, account?.id ?? (store.isOpenMode ? 'open' : 'guest'));
  const [progress, setProgressState] = useState<Progress>(() => readProgress(readKey(key)));
  useEffect(() => setProgressState(readProgress(readKey(key))), [key]);
  const setProgress = useCallback(
    (change: (p: Progress) => Progress) =>
      setProgressState((p) => {
        const next = change(p);
        writeKey(key, JSON.stringify(next));
        return next;
      }),
    [key],
  );

  // The profiles whose welcome this person has already answered, on any till.
  const welcomedList = useSyncExternalStore(
    useCallback((cb: () => void) => preferences.subscribe(cb), []),
    () => preferences.read(GUIDE_PREF_SCOPE, WELCOMED_PREF),
  );
  const welcomedElsewhere = !!account && welcomedIn(welcomedList, profileId);
  const rememberWelcomed = useCallback(() => {
    if (!account) return;
    const list = preferences.read(GUIDE_PREF_SCOPE, WELCOMED_PREF);
    if (!welcomedIn(list, profileId)) preferences.write(GUIDE_PREF_SCOPE, WELCOMED_PREF, withWelcomed(list, profileId));
  }, [account, profileId]);

  const [view, setView] = useState<View>({ kind: 'idle' });
  const welcomeRef = useRef<HTMLDivElement>(null);
  const floatRef = useRef<HTMLButtonElement>(null);
  const lastTrack = useRef<Track | undefined>(undefined);
  const openHub = useCallback(() => {
    readCash();
    setView({ kind: 'hub' });
  }, [readCash]);

  // The welcome prompt, once per account and profile.
  useEffect(() => {
    if (!active || progress.skipAutoPrompt || welcomedElsewhere || view.kind !== 'idle') return;
    const timer = setTimeout(() => setView((v) => (v.kind === 'idle' ? { kind: 'welcome' } : v)), 600);
    return () => clearTimeout(timer);
  }, [active, progress.skipAutoPrompt, welcomedElsewhere, view.kind]);
  // However the prompt goes (its buttons, Shift+F1, a launcher, leaving), it is not shown again.
  const wasWelcome = useRef(false);
  useEffect(() => {
    if (wasWelcome.current && view.kind !== 'welcome') {
      setProgress((p) => (p.skipAutoPrompt ? p : { ...p, skipAutoPrompt: true }));
      rememberWelcomed();
    }
    wasWelcome.current = view.kind === 'welcome';
  }, [view.kind, setProgress, rememberWelcomed]);
  const closeWelcome = (then: View) => setView(then);

  // The launchers' event and Shift+F1.
  useEffect(() => (active ? onGuideRequested(openHub) : undefined), [active, openHub]);
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'F1' || !e.shiftKey || e.ctrlKey || e.altKey) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      setView((v) => {
        if (v.kind === 'hub') return { kind: 'idle' };
        readCash();
        return { kind: 'hub' };
      });
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [active, readCash]);
  useEffect(() => {
    if (!active && view.kind !== 'idle') setView({ kind: 'idle' });
  }, [active, view.kind]);

  const running = view.kind === 'tour' ? offered.find((tr) => tr.id === view.tourId) : undefined;
  const steps = useMemo(() => (running ? runningSteps(running, context) : []), [running, context]);

  const start = (tour: Tour) => {
    if (closedByTillRule(tour, context, path)) return;
    readCash();
    const index = progress.resume?.tourId === tour.id ? progress.resume.index : 0;
    setProgress((p) => ({ ...p, skipAutoPrompt: true, resume: { tourId: tour.id, index } }));
    rememberWelcomed();
    setView({ kind: 'tour', tourId: tour.id, index, dir: 1, afterSkip: false, run: 0 });
  };
  const move = useCallback(
    (d: 1 | -1, skipped = false) =>
      setView((v) => {
        if (v.kind !== 'tour') return v;
        const tour = TOURS.find((x) => x.id === v.tourId)!;
        const count = runningSteps(tour, context).length;
        const next = Math.min(v.index, count - 1) + d;
        if (next >= count) {
          setProgress((p) => {
            const { resume: _, ...rest } = withCompleted(p, tour.id);
            return rest;
          });
          return { kind: 'done', tourId: tour.id };
        }
        // Going back past the first step turns round, so that a skipped first step moves on.
        const index = Math.max(0, next);
        const dir = next < 0 ? 1 : d;
        setProgress((p) => ({ ...p, resume: { tourId: tour.id, index } }));
        return { ...v, index, dir, afterSkip: skipped, run: v.run + 1 };
      }),
    [context, setProgress],
  );

  const floating = view.kind !== 'tour' && view.kind !== 'done' && launchers === 0;
  const welcomeStyle = useFreeSpot(welcomeRef, 'bottom', dir === 'rtl', active && !!container && view.kind === 'welcome');
  const floatStyle = useFreeSpot(floatRef, 'top', dir === 'rtl', active && !!container && floating);
  if (!active || !container) return null;
  const copy = (tour: Tour) => copyOf(BOOKS, language, tour.id, copyFr);
  const label = (k: string) => appText(k);
  const hotkeys = effectiveHotkeys((readSettingsDoc().hotkeys as Record<string, unknown> | undefined) ?? undefined);
  const fill = (text: string) => fillCopy(text, label, (a) => hotkeys[a]);

  return createPortal(
    <div className="guide-root" dir={dir} data-testid="guide-root">
      {floating && (
        <button type="button" className="guide-float" onClick={openHub} data-testid="guide-float" ref={floatRef} style={floatStyle}>
          <MapIcon /> {gt('guide')} <kbd>{gt('hotkey')}</kbd>
        </button>
      )}
      {view.kind === 'welcome' && (
        <div className="guide-welcome" role="dialog" data-guide-aside="" aria-label={gt('welcomeTitle')} data-testid="guide-welcome" ref={welcomeRef} style={welcomeStyle}>
          <div className="guide-sparkle" aria-hidden="true">
            ✦
          </div>
          <h2>{gt('welcomeTitle')}</h2>
          <p>{gt('welcomeBody')}</p>
          <div className="dialog-buttons">
            <button type="button" onClick={() => closeWelcome({ kind: 'idle' })}>
              {gt('later')}
            </button>
            <button type="button" className="primary" onClick={() => closeWelcome({ kind: 'hub' })}>
              {gt('welcomeStart')}
            </button>
          </div>
        </div>
      )}
      {view.kind === 'hub' && (
        <Hub
          tours={offered}
          context={context}
          path={path}
          progress={progress}
          consoleStyle={consoleStyle}
          gt={gt}
          copy={copy}
          language={language}
          onStart={start}
          lastTrack={lastTrack}
          onReset={() => setProgress(() => ({ skipAutoPrompt: true, completed: [] }))}
          onSwitchUser={() => {
            setView({ kind: 'idle' });
            store.logout();
            navigate('/');
          }}
          onClose={() => setView({ kind: 'idle' })}
        />
      )}
      {view.kind === 'tour' && running && steps.length > 0 && (
        <Running
          key={`${running.id}:${view.run}`}
          tour={running}
          steps={steps}
          index={Math.min(view.index, steps.length - 1)}
          dir={view.dir}
          afterSkip={view.afterSkip}
          context={context}
          consoleStyle={consoleStyle}
          language={language}
          rtl={dir === 'rtl'}
          gt={gt}
          fill={fill}
          copy={copy(running)}
          onMove={move}
          onExit={() => setView({ kind: 'idle' })}
          onLeftTill={() => openHub()}
        />
      )}
      {view.kind === 'done' && (
        <div className="guide-done" role="dialog" data-guide-aside="" aria-label={gt('doneTitle')} data-testid="guide-done">
          <div className="guide-check" aria-hidden="true">
            ✓
          </div>
          <h2>{gt('doneTitle')}</h2>
          <p>{gt('doneBody')}</p>
          <div className="dialog-buttons">
            <button type="button" onClick={() => setView({ kind: 'idle' })}>
              {gt('close')}
            </button>
            <button type="button" className="primary" onClick={openHub}>
              {gt('otherTours')}
            </button>
          </div>
        </div>
      )}
    </div>,
    container,
  );
}

const MapIcon = ({ size = 16 }: { size?: number }) => <MapSymbol size={size} />;

/** A picture of the tours, in the page's language or else the French one; nothing when neither loads. */
function Picture({ name, language, className }: { name: string; language: string; className?: string }) {
  const sources = pictureSources(name, language);
  const [at, setAt] = useState(0);
  if (at >= sources.length) return null;
  return <img className={className} src={sources[at]} alt="" loading="lazy" data-testid="guide-picture" onError={() => setAt((n) => n + 1)} />;
}

type Gt = (key: GuideText, values?: Record<string, unknown>) => string;

function Hub({
  tours,
  context,
  path,
  progress,
  consoleStyle,
  gt,
  copy,
  language,
  onStart,
  lastTrack,
  onReset,
  onSwitchUser,
  onClose,
}: {
  tours: Tour[];
  context: TourContext;
  path: string;
  progress: Progress;
  consoleStyle: boolean;
  gt: Gt;
  copy: (t: Tour) => ReturnType<typeof copyOf>;
  language: string;
  onStart: (t: Tour) => void;
  /** The track chosen the last time the hub was open. */
  lastTrack: { current: Track | undefined };
  onReset: () => void;
  onSwitchUser: () => void;
  onClose: () => void;
}) {
  const here = toursOnScreen(tours, path).filter((t) => !closedByTillRule(t, context, path));
  const tracks = tracksShown(tours);
  const [track, chooseTrack] = useState<Track>(() => here[0]?.track ?? (lastTrack.current && tracks.includes(lastTrack.current) ? lastTrack.current : (tracks[0] ?? 'till')));
  const setTrack = (tr: Track) => {
    lastTrack.current = tr;
    chooseTrack(tr);
  };
  const [search, setSearch] = useState('');
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => box.current?.querySelector<HTMLInputElement>('input')?.focus(), []);
  const listed = search.trim() !== '' ? searchTours(tours, search, copy, language) : tours.filter((t) => t.track === track);
  const anyClosed = listed.some((t) => closedByTillRule(t, context, path));
  const done = (list: Tour[]) => list.filter((t) => progress.completed.includes(t.id)).length;
  const button = (t: Tour) => {
    if (closedByTillRule(t, context, path))
      return (
        <button type="button" disabled title={gt('tillNote')}>
          {gt('tillOnly')}
        </button>
      );
    const resume = progress.resume?.tourId === t.id;
    return (
      <button type="button" className={resume ? 'primary' : undefined} onClick={() => onStart(t)}>
        {gt(resume ? 'resume' : progress.completed.includes(t.id) ? 'review' : 'start')}
      </button>
    );
  };
  return (
    <div className="guide-hub-overlay" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={box}
        className="guide-hub"
        role="dialog"
        aria-modal="true"
        aria-label={gt('hubTitle')}
        data-testid="guide-hub"
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            onClose();
          }
        }}
      >
        <header className="guide-hub-head">
          <MapIcon size={22} />
          <div>
            <h2>{gt('hubTitle')}</h2>
            <p className="muted">{gt('hubBody')}</p>
          </div>
          <input type="search" value={search} placeholder={gt('search')} aria-label={gt('search')} onChange={(e) => setSearch(e.target.value)} />
          <button type="button" aria-label={gt('close')} onClick={onClose}>
            ×
          </button>
        </header>
        <div className="guide-hub-body">
          <nav className="guide-tracks">
            {tracks.map((tr) => {
              const list = tours.filter((t) => t.track === tr);
              return (
                <button
                  key={tr}
                  type="button"
                  className={`guide-track${tr === track && search.trim() === '' ? ' active' : ''}`}
                  data-testid={`guide-track-${tr}`}
                  onClick={() => {
                    setTrack(tr);
                    setSearch('');
                  }}
                >
                  <strong>{gt(`track.${tr}` as GuideText)}</strong>
                  <span className="muted small">
                    {done(list)}/{list.length}
                  </span>
                  <span className="muted small">{gt(`track.${tr}.desc` as GuideText)}</span>
                  <span className="guide-bar">
                    <span style={{ width: `${(done(list) / Math.max(1, list.length)) * 100}%` }} />
                  </span>
                </button>
              );
            })}
            <button type="button" className="link" onClick={onReset}>
              {gt('reset')}
            </button>
          </nav>
          <section className="guide-list">
            {search.trim() === '' && <p className="muted">{gt('progress', { done: done(listed), total: listed.length })}</p>}
            {anyClosed && (
              <div className="guide-till-note" data-testid="guide-till-note">
                <p>{gt('tillNote')}</p>
                {context.role !== 'open' && (
                  <button type="button" onClick={onSwitchUser}>
                    {gt('switchUser')}
                  </button>
                )}
              </div>
            )}
            {listed.length === 0 && <p className="muted">{gt('noResults')}</p>}
            {listed.map((t) => {
              const c = copy(t);
              const state = progress.completed.includes(t.id) ? 'done' : progress.resume?.tourId === t.id ? 'resume' : 'new';
              return (
                <article key={t.id} className="guide-row" data-testid="guide-tour" data-tour-id={t.id}>
                  {!consoleStyle && t.cover && <Picture name={t.cover} language={language} className="guide-cover" />}
                  <div className="guide-row-text">
                    <strong>{c?.title}</strong>
                    <span className="muted small">{c?.description}</span>
                    <span className="small">
                      <span className={`guide-dot ${state}`} aria-hidden="true" /> {gt('steps', { count: t.steps.length })} · {gt('minutes', { count: t.minutes })}
                    </span>
                  </div>
                  {button(t)}
                </article>
              );
            })}
          </section>
          <aside className="guide-here">
            <h3>{gt('onThisScreen')}</h3>
            {here.length === 0 ? (
              <p className="muted">{gt('nothingHere')}</p>
            ) : (
              here.map((t) => (
                <button key={t.id} type="button" onClick={() => onStart(t)}>
                  {copy(t)?.title}
                </button>
              ))
            )}
            {consoleStyle && <p className="muted small">{gt('consoleNote')}</p>}
          </aside>
        </div>
      </div>
    </div>
  );
}

/** The running step: finds its target, follows its route, watches for its advance and places the panel. */
function Running({
  tour,
  steps,
  index,
  dir,
  afterSkip,
  context,
  consoleStyle,
  language,
  rtl,
  gt,
  fill,
  copy,
  onMove,
  onExit,
  onLeftTill,
}: {
  tour: Tour;
  steps: Step[];
  index: number;
  dir: 1 | -1;
  afterSkip: boolean;
  context: TourContext;
  consoleStyle: boolean;
  language: string;
  rtl: boolean;
  gt: Gt;
  fill: (t: string) => string;
  copy: ReturnType<typeof copyOf>;
  onMove: (d: 1 | -1, skipped?: boolean) => void;
  onExit: () => void;
  onLeftTill: () => void;
}) {
  const step = steps[index];
  const location = useLocation();
  const navigate = useNavigate();
  const [rect, setRect] = useState<Rect | null>(null);
  const [found, setFound] = useState(false);
  const [missing, setMissing] = useState(false);
  const [waited, setWaited] = useState(false);
  const advanced = useRef(false);
  const scrolled = useRef(false);
  const panel = useRef<HTMLDivElement>(null);
  const [measured, setMeasured] = useState(240);
  const [size, setSize] = useState({ W: window.innerWidth, H: window.innerHeight });

  const advanceOnce = useCallback(() => {
    if (advanced.current) return;
    advanced.current = true;
    onMove(1);
  }, [onMove]);

  // Following the route.
  const here = `${location.pathname}${location.search}`;
  useEffect(() => {
    if (!step.route || step.route === here || step.route === location.pathname) return;
    const till = step.route.split('?')[0] === '/register';
    if (!till || location.pathname === '/register' || context.role === 'open') navigate(step.route);
    else {
      onExit();
      onLeftTill();
    }
  }, [step.route, here, location.pathname, context.role, navigate, onExit, onLeftTill]);

  // Finding the target: at once, every 200 ms, on resize and on any scroll.
  useEffect(() => {
    if (consoleStyle) return;
    const look = () => {
      const el = findMarker(step.target);
      setSize((s) => (s.W === window.innerWidth && s.H === window.innerHeight ? s : { W: window.innerWidth, H: window.innerHeight }));
      if (!el) {
        setFound(false);
        setRect((r) => (r === null ? r : null));
        return;
      }
      const box = el.getBoundingClientRect();
      if (!scrolled.current) {
        scrolled.current = true;
        if (!wellPlaced(box, window.innerHeight)) el.scrollIntoView({ block: box.height > window.innerHeight - 126 ? 'start' : 'center', inline: 'nearest' });
      }
      setFound(true);
      setMissing(false);
      const next = highlightOf(el.getBoundingClientRect(), window.innerWidth, window.innerHeight);
      setRect((r) => (r && r.left === next.left && r.top === next.top && r.right === next.right && r.bottom === next.bottom ? r : next));
    };
    look();
    const timer = setInterval(look, 200);
    window.addEventListener('resize', look);
    window.addEventListener('scroll', look, true);
    return () => {
      clearInterval(timer);
      window.removeEventListener('resize', look);
      window.removeEventListener('scroll', look, true);
    };
  }, [step.target, consoleStyle]);

  // A target that does not show: optional steps are skipped, others say so.
  useEffect(() => {
    if (consoleStyle) return;
    const ms = step.optional && afterSkip ? 300 : 1500;
    const timer = setTimeout(() => setWaited(true), ms);
    return () => clearTimeout(timer);
  }, [step, consoleStyle, afterSkip]);
  useEffect(() => {
    if (!waited || found) return;
    if (step.optional) {
      if (!advanced.current) {
        advanced.current = true;
        onMove(dir, true);
      }
    } else setMissing(true);
  }, [waited, found, step.optional, dir, onMove]);

  // Advancing by itself (not in the Console style).
  useEffect(() => {
    if (consoleStyle) return;
    const a = step.advance;
    if (a.kind === 'click') {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const onClick = (e: MouseEvent) => {
        const target = e.target instanceof Element ? e.target : null;
        if (target?.closest(`[data-tour="${cssEscape(step.target)}"]`)) timer ??= setTimeout(advanceOnce, 150);
      };
      document.addEventListener('click', onClick, true);
      return () => {
        document.removeEventListener('click', onClick, true);
        clearTimeout(timer);
      };
    }
    if (a.kind === 'appears') {
      let armed = dir !== -1;
      const test = () => {
        if (markerShown(a.anchor)) {
          if (armed) advanceOnce();
        } else armed = true;
      };
      test();
      const timer = setInterval(test, 200);
      const observer = new MutationObserver(test);
      observer.observe(document.body, { childList: true, subtree: true });
      return () => {
        clearInterval(timer);
        observer.disconnect();
      };
    }
    if (a.kind === 'gone') {
      const timer = setInterval(() => !markerShown(a.anchor) && advanceOnce(), 200);
      return () => clearInterval(timer);
    }
    return undefined;
  }, [step, dir, consoleStyle, advanceOnce]);

  useLayoutEffect(() => {
    const el = panel.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(() => setMeasured(el.scrollHeight + 2));
    watch.observe(el);
    return () => watch.disconnect();
  }, []);

  const hiddenWhileWaiting = !consoleStyle && step.optional && !found && !missing;
  const highlight = consoleStyle || missing ? null : rect;
  const place = placePanel(size.W, size.H, measured, highlight, rtl);
  const waiting = !consoleStyle && step.advance.kind !== 'next' && !missing;
  const last = index === steps.length - 1;
  const text = copy?.steps[step.id];
  const showPicture = !consoleStyle && step.image && (step.advance.kind === 'click' || step.advance.kind === 'appears' || missing);
  const shade = place.centred || !highlight;
  const strips: CSSProperties[] = highlight && !shade
    ? [
        { top: 0, left: 0, right: 0, height: highlight.top },
        { top: highlight.bottom, left: 0, right: 0, bottom: 0 },
        { top: highlight.top, left: 0, width: highlight.left, height: highlight.bottom - highlight.top },
        { top: highlight.top, left: highlight.right, right: 0, height: highlight.bottom - highlight.top },
      ]
    : [{ inset: 0 }];
  if (hiddenWhileWaiting) return null;
  return (
    <div className="guide-layer">
      {strips.map((s, i) => (
        <div key={i} className="guide-shade" style={s} />
      ))}
      {highlight && !shade && <div className="guide-ring" style={{ left: highlight.left, top: highlight.top, width: highlight.right - highlight.left, height: highlight.bottom - highlight.top }} />}
      <div
        ref={panel}
        className="guide-panel"
        role="dialog"
        data-guide-aside=""
        aria-modal="false"
        aria-label={text ? fill(text.title) : step.id}
        aria-describedby={text ? 'guide-step-body' : undefined}
        data-step={`${tour.id}/${step.id}`}
        data-testid="guide-panel"
        style={{ left: place.left, top: place.top, width: place.width, maxHeight: place.maxHeight }}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            onExit();
          }
        }}
      >
        <header className="guide-panel-head">
          <strong className="guide-panel-tour">{copy?.title}</strong>
          <span className="muted small">{gt('stepOf', { index: index + 1, total: steps.length })}</span>
          <button type="button" aria-label={gt('exit')} title={gt('exit')} onClick={onExit}>
            ×
          </button>
        </header>
        <div className="guide-progress" aria-hidden="true">
          {steps.map((s, i) => (
            <span key={s.id} className={i < index ? 'done' : i === index ? 'current' : ''} />
          ))}
        </div>
        {showPicture && <Picture name={step.image!} language={language} className="guide-step-picture" />}
        <h3>{text ? fill(text.title) : step.id}</h3>
        {text && <p id="guide-step-body">{fill(text.body)}</p>}
        {text?.tip && <p className="guide-tip">{fill(text.tip)}</p>}
        {missing && <p className="guide-missing">{gt(step.pictureIfAbsent ? 'notYet' : 'lookFor')}</p>}
        {consoleStyle && step.target && <p className="muted small">{gt('consoleNote')}</p>}
        {waiting && text?.action && (
          <p className="guide-action" aria-label={`${gt('yourTurn')} ${fill(text.action)}`}>
            <span className="guide-pulse" aria-hidden="true" /> {fill(text.action)}
          </p>
        )}
        <footer className="guide-panel-buttons">
          <button type="button" disabled={index === 0} onClick={() => onMove(-1)}>
            {rtl ? '→' : '←'} {gt('back')}
          </button>
          {waiting ? (
            <>
              <span className="muted small">{gt('movesOn')}</span>
              <button type="button" onClick={() => onMove(1)}>
                {gt('skip')}
              </button>
            </>
          ) : (
            <button type="button" className="primary" onClick={() => onMove(1)}>
              {last ? gt('finish') : `${gt('next')} ${rtl ? '←' : '→'}`}
            </button>
          )}
        </footer>
      </div>
    </div>
  );
}

