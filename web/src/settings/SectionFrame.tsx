// The frame every section of the settings screen shares: its title, what it
// is for and whom it concerns, then its blocks.
import type { ReactNode } from 'react';
import { useT } from '../i18n/LanguageProvider';
import { SECTIONS, type SectionId } from './sections';

export function SectionFrame({ id, children }: { id: SectionId; children: ReactNode }) {
  const { t } = useT();
  const scope = SECTIONS.find((s) => s.id === id)?.scope ?? 'machine';
  return (
    <section className="settings-section" data-section={id} aria-labelledby={`settings-${id}`}>
      <header className="settings-section-head">
        <h2 id={`settings-${id}`}>{t(`settings.section.${id}`)}</h2>
        <span className="settings-scope">{t(`settings.scope.${scope}`)}</span>
        <p className="muted">{t(`settings.section.${id}.text`)}</p>
      </header>
      {children}
    </section>
  );
}

/** One block of a section, with its own heading. */
export function SettingsCard({ title, children, tour }: { title: string; children: ReactNode; tour?: string }) {
  return (
    <div className="settings-card" data-tour={tour}>
      <h3>{title}</h3>
      {children}
    </div>
  );
}
