// The day and work-session protocol of one till window: finding the open
// day and the cashier's session when the till opens, opening the day with a
// float, starting a session at the first operation that needs one, and the
// pending handover that blocks the till until it is answered.
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCore } from '../../data/commands';
import { failureMessage, refusalCode } from '../../data/refusal';
import { formatBusinessDate } from '../../i18n/formats';
import { useT } from '../../i18n/LanguageProvider';
import { useToast } from '../../shell/Toasts';
import {
  CASH_CONTROL_KEY,
  localDay,
  readCashControlMode,
  readRememberedFloat,
  rememberedFloatKey,
  type CashControlMode,
  type PendingHandover,
  type RegisterShift,
  type WorkSession,
} from './cash_control';
import { dayClosed, loadDayStatus, refusedForAClosedDay, type DayStatus } from './day_status';

export interface DayNotice {
  title: string;
  description: string;
}

export interface TillProtocol {
  loading: boolean;
  mode: CashControlMode;
  shift: RegisterShift | null;
  session: WorkSession | null;
  handover: PendingHandover | null;
  /** The open day's date, else the core's today (the window's own date when the core cannot say). */
  businessDate: string;
  /** The day as the core sees it, once read. */
  dayStatus: DayStatus | null;
  blocked: boolean;
  dayDialogOpen: boolean;
  drawerOpen: boolean;
  notice: DayNotice | null;
  setDrawerOpen(open: boolean): void;
  openDay(float: number): Promise<void>;
  /** The cashier's session, started when there is none; undefined when the operation must stop. */
  ensureSession(): Promise<WorkSession | undefined>;
  setSession(session: WorkSession | null): void;
  setHandover(handover: PendingHandover | null): void;
}

export interface ProtocolDeps {
  registerId: string;
  user: { id: string; name: string };
  /** Called when the day opened, so the cash figures are read again. */
  onCashChanged(): void;
}

const isShift = (v: unknown): v is RegisterShift => !!v && typeof v === 'object' && typeof (v as RegisterShift).id === 'string';

export function useTillProtocol({ registerId, user, onCashChanged }: ProtocolDeps): TillProtocol {
  const { t, language } = useT();
  const toast = useToast();
  const [loading, setLoading] = useState(true);
  const [mode, setMode] = useState<CashControlMode>('full');
  const [shift, setShift] = useState<RegisterShift | null>(null);
  const [session, setSessionState] = useState<WorkSession | null>(null);
  const [handover, setHandoverState] = useState<PendingHandover | null>(null);
  const [dayDialogOpen, setDayDialogOpen] = useState(false);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [notice, setNotice] = useState<DayNotice | null>(null);
  const [dayStatus, setDayStatus] = useState<DayStatus | null>(null);

  // Async steps read the latest values, not those of the render that started them.
  const live = useRef({ loading, shift, session, handover, dayStatus: null as DayStatus | null });
  live.current = { ...live.current, loading, shift, session, handover };
  const starting = useRef<Promise<WorkSession | undefined> | null>(null);
  const cashChanged = useRef(onCashChanged);
  cashChanged.current = onCashChanged;

  // The core's date, read when the till starts and before a day is opened:
  // the window's clock may be a day off.
  const coreToday = useRef<string | null>(null);
  const today = () => coreToday.current ?? localDay(new Date());
  const refreshDay = useCallback(async () => {
    const status = await loadDayStatus();
    if (status) coreToday.current = status.today;
    live.current.dayStatus = status;
    setDayStatus(status);
    return status;
  }, []);
  const businessDate = shift?.businessDate || today();

  const setSession = useCallback((s: WorkSession | null) => {
    live.current.session = s;
    setSessionState(s);
  }, []);
  const setHandover = useCallback((h: PendingHandover | null) => {
    live.current.handover = h;
    setHandoverState(h);
  }, []);

  const previousDay = useCallback(
    (previous: RegisterShift, opening: boolean) => {
      setShift(previous);
      setDrawerOpen(true);
      setNotice(
        opening
          ? { title: t('till.day.previousStillOpen'), description: t('till.day.closeFirst', { date: formatBusinessDate(previous.businessDate, language) }) }
          : {
              title: t('till.day.previousDetected'),
              description: t('till.day.previousExplain', {
                previous: formatBusinessDate(previous.businessDate, language),
                today: formatBusinessDate(today(), language),
              }),
            },
      );
    },
    [t, language],
  );

  /** The session of the cashier on the day, else the pending handover. */
  const findCustody = useCallback(
    async (day: string) => {
      const own = await callCore<WorkSession | null>('session_get_active', {
        userId: user.id,
        registerId,
        businessDate: day,
      });
      if (own) {
        setSession(own);
        setHandover(null);
        return;
      }
      setSession(null);
      const pending = await callCore<PendingHandover | null>('handover_get_pending');
      setHandover(pending && typeof pending === 'object' ? pending : null);
    },
    [registerId, user.id, setSession, setHandover],
  );

  const openDay = useCallback(
    async (float: number) => {
      const status = await refreshDay();
      const day = today();
      if (dayClosed(status) && status.day === day) {
        toast({ title: t('till.day.closedTitle'), description: t('till.day.closedText'), variant: 'destructive' });
        return;
      }
      try {
        const any = await callCore<RegisterShift | null>('shift_get_active', { registerId });
        if (isShift(any) && any.businessDate && any.businessDate !== day) {
          setDayDialogOpen(false);
          previousDay(any, true);
          return;
        }
        const opened = await callCore<RegisterShift | null>('shift_ensure_active', {
          registerId,
          userId: user.id,
          userName: user.name,
          openingFloat: float,
          businessDate: day,
        });
        if (!isShift(opened)) {
          toast({ title: t('till.error'), description: t('till.day.openFailed'), variant: 'destructive' });
          return;
        }
        cashChanged.current();
        void callCore('settings_save', { key: rememberedFloatKey(registerId), value: float }).catch(() => {});
        setShift(opened);
        setDayDialogOpen(false);
        await findCustody(opened.businessDate || day);
      } catch (failure) {
        const code = refusalCode(failure);
        if (code === 'day.previous-open') {
          const any = await callCore<RegisterShift | null>('shift_get_active', { registerId }).catch(() => null);
          setDayDialogOpen(false);
          if (isShift(any)) previousDay(any, false);
        } else if (code === 'day.closed') {
          toast({ title: t('till.day.closedTitle'), description: t('till.day.closedText'), variant: 'destructive' });
        } else {
          toast({ title: t('till.systemError'), description: failureMessage(failure), variant: 'destructive' });
        }
      }
    },
    [registerId, user.id, user.name, previousDay, findCustody, refreshDay, t, toast],
  );

  useEffect(() => {
    let alive = true;
    const start = async () => {
      setLoading(true);
      try {
        const [modeValue, floatValue] = await Promise.all([
          callCore('settings_get', { key: CASH_CONTROL_KEY }).catch(() => null),
          callCore('settings_get', { key: rememberedFloatKey(registerId) }).catch(() => null),
        ]);
        const cashMode = readCashControlMode(modeValue);
        const remembered = readRememberedFloat(floatValue);
        if (!alive) return;
        setMode(cashMode);
        await refreshDay();
        if (!alive) return;
        const day = today();
        let found = await callCore<RegisterShift | null>('shift_get_active', { registerId, businessDate: day });
        if (!isShift(found)) found = await callCore<RegisterShift | null>('shift_get_active', { registerId });
        if (!alive) return;
        if (!isShift(found)) {
          setShift(null);
          live.current.loading = false;
          setLoading(false);
          // Nobody counts the float here: the day opens on what the drawer
          // was left with (the float typed last time, on a core that cannot say).
          const reopenOn = live.current.dayStatus?.carried ?? remembered;
          if (cashMode !== 'full' && reopenOn !== undefined && !dayClosed(live.current.dayStatus)) await openDay(reopenOn);
          else setDayDialogOpen(true);
          return;
        }
        setShift(found);
        if (found.businessDate && found.businessDate !== day) previousDay(found, false);
        await findCustody(found.businessDate || day);
      } catch (failure) {
        toast({ title: t('till.startError'), description: failureMessage(failure), variant: 'destructive' });
      } finally {
        if (alive) setLoading(false);
      }
    };
    void start();
    return () => {
      alive = false;
    };
    // The protocol starts once per register and cashier.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [registerId, user.id]);

  const ensureSession = useCallback(async (): Promise<WorkSession | undefined> => {
    const now = live.current;
    if (now.session) return now.session;
    if (now.loading) return undefined;
    if (!now.shift) {
      toast({ title: t('till.day.notOpen'), description: t('till.day.notOpenText'), variant: 'destructive' });
      return undefined;
    }
    if (now.handover) {
      toast({ title: t('till.handover.pendingTitle'), description: t('till.handover.pendingText'), variant: 'destructive' });
      return undefined;
    }
    if (starting.current) return starting.current;
    const day = now.shift.businessDate || today();
    starting.current = callCore<WorkSession>('session_start', {
      userId: user.id,
      userName: user.name,
      registerId,
      businessDate: day,
    })
      .then((s) => {
        setSession(s);
        return s;
      })
      .catch(async (failure) => {
        // A day closed before this cashier's first operation cannot be opened
        // again: say so, rather than the refusal's "open the next day".
        const closed = await refusedForAClosedDay(failure, refreshDay);
        toast({ title: t('till.session.startFailed'), description: closed ? t('till.day.closedText') : failureMessage(failure), variant: 'destructive' });
        return undefined;
      })
      .finally(() => {
        starting.current = null;
      });
    return starting.current;
  }, [registerId, user.id, user.name, setSession, refreshDay, t, toast]);

  const blocked = loading || !shift || !!handover;
  return {
    loading,
    mode,
    shift,
    session,
    handover,
    businessDate,
    dayStatus,
    blocked,
    dayDialogOpen: dayDialogOpen && !shift,
    drawerOpen,
    notice,
    setDrawerOpen,
    openDay,
    ensureSession,
    setSession,
    setHandover,
  };
}
