import { useEffect } from 'react';
import { Link, useLocation } from 'react-router-dom';
import { useT } from '../i18n/LanguageProvider';

export default function NotFound() {
  const { pathname } = useLocation();
  const { t, dir } = useT();
  useEffect(() => {
    console.error('404 Error: User attempted to access non-existent route:', pathname);
  }, [pathname]);
  return (
    <div className="fullscreen-centre not-found" dir={dir}>
      <h1 className="big">{t('notFound.code')}</h1>
      <p>{t('notFound.title')}</p>
      <Link to="/">{t('notFound.back')}</Link>
    </div>
  );
}
