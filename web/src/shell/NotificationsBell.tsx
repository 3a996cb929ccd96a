// The dock's notifications bell: the signed-in user's notices, stored and
// computed, each read or unread for that user; a manager posts new ones.
import { Icon, type IconName } from '../components/Icon';
import { ModalDialog } from '../components/ModalDialog';
import { useCallback, useEffect, useState } from 'react';
import { callCore } from '../data/commands';
import { newId } from '../data/new_id';
import { failureMessage } from '../data/refusal';
import { subscribeLive } from '../data/live_relay';
import { useT } from '../i18n/LanguageProvider';
import { useUserStore } from '../signin/UserStoreProvider';
import { useStoreProfile } from './StoreProfileProvider';
import { numberFormats } from '../i18n/formats';
import { noticeAge, noticeText } from './notice_text';

interface Notification {
  id: string;
  title: string;
  message: string;
  level: 'info' | 'warning' | 'error';
  read?: boolean;
  createdByName?: string;
  createdAt?: string;
}

const RELOAD_MS = 60_000;
const LEVEL_ICON: Record<string, IconName> = { info: 'info', warning: 'warning', error: 'error' };

export function unreadBadge(count: number): string {
  return count > 99 ? '99+' : String(count);
}

export function NotificationsBell() {
  const { t, language } = useT();
  const { profile } = useStoreProfile();
  const formats = numberFormats(language, profile.defaults.currency);
  const store = useUserStore();
  const [list, setList] = useState<Notification[]>([]);
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState({ title: '', message: '', level: 'info', visibleFrom: '', visibleUntil: '' });
  // Why the last publishing was refused; the draft stays as typed until it goes.
  const [refused, setRefused] = useState<string | null>(null);
  // One request per notice typed: published again after a lost reply, it is the same notice.
  const [requestId, setRequestId] = useState(() => newId('notice'));

  const load = useCallback(async () => {
    try {
      const answer = await callCore<Notification[]>('notifications_list');
      setList(Array.isArray(answer) ? answer : []);
    } catch {
      setList([]);
    }
  }, []);
  useEffect(() => {
    void load();
    const timer = setInterval(() => void load(), RELOAD_MS);
    const stop = subscribeLive('any', () => void load());
    return () => {
      clearInterval(timer);
      stop();
    };
  }, [load]);

  const unread = list.filter((n) => !n.read);
  const canPublish = store.isOpenMode || store.currentUser?.role === 'manager';
  const markRead = async (n: Notification) => {
    if (n.read) return;
    await callCore('notification_mark_read', { notificationId: n.id }).catch(() => undefined);
    void load();
  };
  const publish = async () => {
    const title = draft.title.trim();
    const message = draft.message.trim();
    if (!title || !message) return;
    const iso = (v: string) => (v ? new Date(v).toISOString() : undefined);
    const visibleFrom = iso(draft.visibleFrom);
    const visibleUntil = iso(draft.visibleUntil);
    if (visibleFrom && visibleUntil && !(visibleFrom < visibleUntil)) {
      setRefused(t('notifications.badWindow'));
      return;
    }
    try {
      await callCore('notification_create', { draft: { title, message, level: draft.level, visibleFrom, visibleUntil }, requestId });
    } catch (failure) {
      setRefused(failureMessage(failure));
      return;
    }
    setRefused(null);
    setRequestId(newId('notice'));
    setDraft({ title: '', message: '', level: 'info', visibleFrom: '', visibleUntil: '' });
    void load();
  };

  return (
    <>
      <button type="button" className="dock-button dock-icon-only" aria-label={t('notifications.title')} onClick={() => setOpen(true)}>
        <Icon name="bell" />
        {unread.length > 0 && <span className="badge">{unreadBadge(unread.length)}</span>}
      </button>
      {open && (
        <ModalDialog title={t('notifications.title')} className="" onPage closeOnOutside testId="notifications-dialog" onClose={() => setOpen(false)}>
            {list.length === 0 ? (
              <p className="muted">{t('notifications.empty')}</p>
            ) : (
              <ul className="notifications">
                {list.map((n) => {
                  const words = noticeText(n.title, n.message, { t, language, formats });
                  return (
                    <li key={n.id} onClick={() => void markRead(n)} data-testid="notification">
                      <Icon name={LEVEL_ICON[n.level] ?? 'info'} size={16} className={`level-${n.level}`} /> <strong>{words.title}</strong>
                      {!n.read && <span className="dot" />}
                      <p>{words.message}</p>
                      <small>
                        {n.createdByName} {noticeAge(n.createdAt, language, t)}
                      </small>
                    </li>
                  );
                })}
              </ul>
            )}
            {unread.length > 0 && (
              <button type="button" onClick={() => unread.forEach((n) => void markRead(n))}>
                {t('notifications.readAll')}
              </button>
            )}
            {canPublish && (
              <div className="publish">
                <input placeholder={t('notifications.titleField')} value={draft.title}
                  onChange={(e) => setDraft({ ...draft, title: e.target.value })} />
                <textarea placeholder={t('notifications.messageField')} value={draft.message}
                  onChange={(e) => setDraft({ ...draft, message: e.target.value })} />
                <select value={draft.level} onChange={(e) => setDraft({ ...draft, level: e.target.value })}>
                  <option value="info">{t('notifications.level.info')}</option>
                  <option value="warning">{t('notifications.level.warning')}</option>
                  <option value="error">{t('notifications.level.error')}</option>
                </select>
                <label>
                  {t('notifications.visibleFrom')}
                  <input type="datetime-local" value={draft.visibleFrom}
                    onChange={(e) => setDraft({ ...draft, visibleFrom: e.target.value })} />
                </label>
                <label>
                  {t('notifications.visibleUntil')}
                  <input type="datetime-local" value={draft.visibleUntil}
                    onChange={(e) => setDraft({ ...draft, visibleUntil: e.target.value })} />
                </label>
                {refused && (
                  <p className="destructive" role="alert" data-testid="notification-refused">
                    {refused}
                  </p>
                )}
                <button type="button" className="primary" disabled={!draft.title.trim() || !draft.message.trim()}
                  onClick={() => void publish()}>
                  {t('notifications.publish')}
                </button>
              </div>
            )}
            <div className="dialog-buttons">
              <button type="button" onClick={() => setOpen(false)}>{t('common.close')}</button>
            </div>
        </ModalDialog>
      )}
    </>
  );
}
