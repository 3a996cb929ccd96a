// The cashier's session on screen: the till's header (who, which day, since
// when, and the way out to the control area, the language, the printer test,
// the settings and a pause), the day, handover and drawer dialogs, and
// signing out.
import { useCallback } from 'react';
import { useNavigate } from 'react-router-dom';
import { clearRuntimeAuthToken } from '../../data/commands';
import { patchSettingsDoc, preferences, readSettingsDoc } from '../../data/runtime';
import { useT } from '../../i18n/LanguageProvider';
import type { Permissions } from '../../shell/permissions';
import { controlTarget } from '../../shell/guards';
import { useQuestions } from '../../shell/QuestionDialog';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { useToast } from '../../shell/Toasts';
import { useUserStore } from '../../signin/UserStoreProvider';
import { useDrawerCash } from '../drawer/useDrawerCash';
import { DayDialog } from '../protocol/DayDialog';
import { DrawerDialog } from '../protocol/DrawerDialog';
import { HandoverDialog } from '../protocol/HandoverDialog';
import { useTillProtocol } from '../protocol/useTillProtocol';
import { nextLanguage } from '../till_layout';
import { printTestReceipt, readPrintSettings, readShopIdentity } from '../../receipts';
import { formatBusinessDate, formatTime } from '../../i18n/formats';
import type { Dispatch, SetStateAction } from 'react';
import type { Dialog } from './dialog_state';
import { CompactGuideLauncher } from '../../shell/guide/GuideLauncher';

type Protocol = ReturnType<typeof useTillProtocol>;
type SetDialog = Dispatch<SetStateAction<Dialog | null>>;

/** A stored time as hours and minutes of the local day. */
export function sessionStart(startTime: string | undefined): string {
  const at = startTime ? new Date(startTime) : null;
  return at && !Number.isNaN(at.getTime())
    ? `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`
    : '';
}

/** How long the session has run: two-digit hours, "h ", two-digit minutes and "m". */
export function sessionLength(startTime: string | undefined, now: Date): string {
  const start = startTime ? Date.parse(startTime) : NaN;
  if (Number.isNaN(start)) return '';
  const minutes = Math.max(0, Math.floor((now.getTime() - start) / 60_000));
  return `${String(Math.floor(minutes / 60)).padStart(2, '0')}h ${String(minutes % 60).padStart(2, '0')}m`;
}

export function useSignOut(): () => void {
  const navigate = useNavigate();
  const store = useUserStore();
  const signOut = useCallback(() => {
    // In open mode the window keeps the session it opened at start: dropping
    // it would leave every later command without a token.
    if (!store.isOpenMode) store.logout();
    navigate('/');
  }, [store, navigate]);
  return signOut;
}

export function TillHeader({
  user,
  protocol,
  now,
  onConnectPhone,
  signOut,
}: {
  user: { id: string; name: string };
  protocol: Protocol;
  now: Date;
  onConnectPhone: () => void;
  signOut: () => void;
}) {
  const { t, language } = useT();
  const toast = useToast();
  const questions = useQuestions();
  const navigate = useNavigate();
  const store = useUserStore();
  const { profile } = useStoreProfile();
  // ---- Navigation: control area, language, printer test ------------------------------
  // The control area is the shell's (as Alt+G): the first management screen
  // this account may see, or the shell's denial.
  const openControl = () => {
    const to = controlTarget({ openMode: store.isOpenMode, account: store.currentUser }, '/register');
    if (to) navigate(to);
    else toast({ title: t('shortcuts.denied', { label: t('shortcuts.control') }), description: t('shortcuts.deniedText'), variant: 'destructive' });
  };

  const switchLanguage = () => {
    const next = nextLanguage(language);
    if (preferences.current) preferences.write('me', 'language', next);
    else void patchSettingsDoc({ language: next });
  };

  const printerTest = async () => {
    const result = await printTestReceipt({
      identity: readShopIdentity(),
      settings: readPrintSettings(readSettingsDoc()),
      tillLanguage: language,
      currency: profile.defaults.currency,
    });
    if (result.notice) toast({ title: result.notice.title, description: result.notice.message || undefined, variant: 'destructive' });
    else toast({ title: t('till.nav.printerTestSent') });
  };

  const pause = async () => {
    const yes = await questions.confirm({
      title: t('till.pause.confirmTitle'),
      description: t('till.pause.confirmText'),
      confirmLabel: t('till.pause.confirm'),
    });
    if (!yes) return;
    protocol.setSession(null);
    signOut();
  };

  return (
      <header className="till-head">
        <h1 className="till-title">{t('screen.register')}</h1>
        <strong>{user.name}</strong> · {formatBusinessDate(protocol.businessDate, language)} · {formatTime(now, language, { hour: '2-digit', minute: '2-digit', second: '2-digit' })}
        <span className="muted" data-tour="register.session">
          {' '}
          ·{' '}
          {protocol.session
            ? t('till.sessionSince', {
                time: sessionStart(protocol.session.startTime),
                duration: sessionLength(protocol.session.startTime, now),
              })
            : protocol.shift
              ? t('till.sessionAtFirstOperation')
              : t('till.noSession')}
        </span>
        <nav className="till-nav">
          <button type="button" onClick={openControl} data-testid="till-control">
            {t('shortcuts.control')}
          </button>
          <button type="button" onClick={onConnectPhone} data-testid="till-connect-phone">
            {t('tillInput.connectPhone')}
          </button>
          <button type="button" onClick={switchLanguage} title={t('till.nav.language')} data-testid="till-language">
            {language.toUpperCase()}
          </button>
          <button type="button" onClick={() => void printerTest()} data-testid="till-printer-test">
            {t('till.nav.printerTest')}
          </button>
          <button type="button" onClick={() => navigate('/settings')}>
            {t('till.nav.settings')}
          </button>
          <CompactGuideLauncher />
          <button type="button" onClick={() => void pause()} data-testid="till-pause">
            {t('till.pauseSession')}
          </button>
        </nav>
      </header>
  );
}

export function SessionDialogs({
  user,
  registerId,
  protocol,
  cash,
  permissions,
  setDialog,
  signOut,
  withDayDialog = true,
}: {
  user: { id: string; name: string };
  registerId: string;
  protocol: Protocol;
  cash: ReturnType<typeof useDrawerCash>;
  permissions: Permissions;
  setDialog: SetDialog;
  signOut: () => void;
  /** False where the screen opens the day itself (the console till). */
  withDayDialog?: boolean;
}) {
  const { t } = useT();
  const toast = useToast();
  return (
    <>
      {protocol.dayDialogOpen && withDayDialog && <DayDialog userName={user.name} onOpen={protocol.openDay} />}

      {protocol.handover && !protocol.loading && (
        <HandoverDialog
          handover={protocol.handover}
          onTaken={(s) => {
            protocol.setSession(s);
            protocol.setHandover(null);
            cash.reload();
            toast({ title: t('till.handover.taken'), description: t('till.handover.takenText') });
          }}
          onCleared={() => protocol.setHandover(null)}
          onManagerNeeded={(h) => {
            protocol.setHandover(h);
            toast({ title: t('till.handover.managerNotice'), description: t('till.handover.managerNoticeText'), variant: 'destructive' });
            // Signed out at once: the window's token goes now, the screen stays
            // on the disputed handover until the cashier goes back to sign-in.
            clearRuntimeAuthToken();
          }}
          onBackToSignIn={signOut}
        />
      )}

      {protocol.drawerOpen && (
        <DrawerDialog
          userName={user.name}
          businessDate={protocol.shift ? protocol.businessDate : null}
          mode={protocol.mode}
          session={protocol.session}
          registerId={registerId}
          permissions={permissions}
          balance={cash.balance}
          summaryFailed={cash.summaryFailed}
          movements={cash.movements}
          notice={protocol.notice}
          onClose={() => protocol.setDrawerOpen(false)}
          onCash={(type) => {
            protocol.setDrawerOpen(false);
            setDialog({ kind: 'cash', type });
          }}
          onSession={(s) => protocol.setSession(s)}
          onEnded={(handedOver) => {
            protocol.setSession(null);
            protocol.setDrawerOpen(false);
            setDialog(null);
            toast(
              handedOver
                ? { title: t('till.drawer.handedOver'), description: t('till.drawer.handedOverText') }
                : { title: t('till.drawer.ended'), description: t('till.drawer.endedText') },
            );
            signOut();
          }}
        />
      )}
    </>
  );
}
