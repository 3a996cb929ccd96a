// "À envoyer au PC": what this phone still owes its PC, with why it waits;
// a refused document can be sent again or taken out of the sending.
import { useEffect, useState } from 'react';
import { numberFormats } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import { useQuestions } from '../shell/QuestionDialog';
import { SYNC_CHANGED_EVENT, type PcLink } from './link';
import { documentLabel, type OutboxEntry } from './outbox';
import { outboxNow, removeEntry, retryEntry } from './sync';

export function useOutbox(): OutboxEntry[] {
  const [entries, setEntries] = useState(outboxNow);
  useEffect(() => {
    const again = () => setEntries(outboxNow());
    window.addEventListener(SYNC_CHANGED_EVENT, again);
    window.addEventListener('storage', again);
    return () => {
      window.removeEventListener(SYNC_CHANGED_EVENT, again);
      window.removeEventListener('storage', again);
    };
  }, []);
  return entries;
}

/** Whole amounts and the shop's currency as the phone's language writes it ("480 دج" in Arabic). */
export function useMoney(): (n: number) => string {
  const { language } = useT();
  const { profile } = useStoreProfile();
  return numberFormats(language, profile.defaults.currency).roundAmountWithCode;
}

export function OutboxList({ link }: { link: PcLink }) {
  const { t } = useT();
  const questions = useQuestions();
  const money = useMoney();
  const entries = useOutbox().filter((e) => e.status !== 'synced' && e.targetBaseUrl === link.baseUrl);
  if (entries.length === 0) return null;
  const remove = async (id: string) => {
    if (await questions.confirm({ title: t('phone.outbox.removeAsk'), confirmLabel: t('phone.outbox.remove'), destructive: true })) removeEntry(id);
  };
  return (
    <section className="phone-outbox" data-testid="outbox">
      <h2>{t('phone.outbox.title')}</h2>
      <ul>
        {entries.map((e) => {
          const [key, values] = documentLabel(e.document, money);
          return (
            <li key={e.id}>
              <strong>{t(key, values)}</strong>
              <small>{t(`phone.reason.${e.refusal ?? 'offline'}`)}</small>
              {e.status === 'refused' && (
                <span>
                  <button type="button" onClick={() => retryEntry(e.id)}>
                    {t('phone.outbox.retry')}
                  </button>
                  <button type="button" className="ghost" onClick={() => void remove(e.id)}>
                    {t('phone.outbox.remove')}
                  </button>
                </span>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
