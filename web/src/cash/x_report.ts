// "Rapport X": an interim reading of the day printed through the system
// print dialog. It closes nothing; every value is escaped.
import { escapeHtml } from '../data/html';

export interface XReport {
  /** "Rapport X · {register}" or "Rapport X · {n} caisses", already worded. */
  title: string;
  heading: string;
  subtitle: string;
  date: string;
  note: string;
  figures: readonly { label: string; value: string }[];
  /** "Services ouverts : {services} · Généré le {date}", already worded. */
  footer: string;
  lang: string;
  rtl: boolean;
}

export function xReportHtml(r: XReport): string {
  const rows = r.figures.map((f) => `<tr><td>${escapeHtml(f.label)}</td><td class="v">${escapeHtml(f.value)}</td></tr>`).join('');
  return (
    `<!doctype html><html lang="${escapeHtml(r.lang)}"${r.rtl ? ' dir="rtl"' : ''}><head><meta charset="utf-8"><title>${escapeHtml(r.title)}</title>` +
    '<style>body{font-family:Arial,sans-serif;font-size:13px;max-width:420px;margin:16px auto}h1{font-size:18px;margin:0}' +
    'h2{font-size:15px;margin:4px 0}table{width:100%;border-collapse:collapse}td{padding:4px 0;border-bottom:1px solid #ddd}' +
    '.v{text-align:end;font-weight:bold}.note{font-style:italic}</style></head>' +
    `<body data-document-kind="xReport"><h1>${escapeHtml(r.heading)}</h1><p>${escapeHtml(r.subtitle)}</p>` +
    `<h2>${escapeHtml(r.title)}</h2><p>${escapeHtml(r.date)}</p><p class="note">${escapeHtml(r.note)}</p>` +
    `<table>${rows}</table><p>${escapeHtml(r.footer)}</p></body></html>`
  );
}
