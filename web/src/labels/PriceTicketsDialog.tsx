// "Imprimer les prix": ticked lines with their copies, what the ticket shows,
// its size and, on ESC/POS rolls, the paper's finish; then the bytes go to
// the print queue.
import { useEffect, useMemo, useRef, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { useT } from '../i18n/LanguageProvider';
import { jobFailureNotice, printErrorNotice, submitPrintJob, submitPrintParts } from '../receipts/print_jobs';
import { useToast } from '../shell/Toasts';
import { clampCopies, cutterDistance, escposTickets, priceText, ticketSize, tsplTickets, type TicketContent, type TicketLine } from './price_tickets';
import { rulerBytes } from './cutter_ruler';
import { canvasTextRenderer, drawTicket } from './ticket_drawing';
import { cutterBand } from './ticket_fit';
import { loadTicketSettings, setPrinterOption, setTicketOption, type TicketSettings } from './ticket_settings';

/**
 * `fromBasket`: the lines come from a till basket, and after printing the
 * caller is told whether to empty it (`onPrinted(true)`).
 */
export function PriceTicketsDialog({ lines, onClose, onPrinted, fromBasket = false }: { lines: readonly TicketLine[]; onClose: () => void; onPrinted?: (emptyBasket: boolean) => void; fromBasket?: boolean }) {
  const { t, language } = useT();
  const toast = useToast();
  const [settings, setSettings] = useState<TicketSettings | null>(null);
  const [ticked, setTicked] = useState<Set<string>>(() => new Set(lines.map((l) => l.id)));
  const [copies, setCopies] = useState<Map<string, number>>(() => new Map(lines.map((l) => [l.id, clampCopies(l.copies)])));
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const preview = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    loadTicketSettings().then(setSettings, () => setSettings(null));
  }, []);
  const size = settings ? ticketSize(settings.size, settings.layout) : { width: 40, height: 20 };
  const chosen = useMemo(() => lines.filter((l) => ticked.has(l.id)).map((l) => ({ ...l, copies: copies.get(l.id) ?? 0 })), [lines, ticked, copies]);
  const total = chosen.reduce((s, l) => s + l.copies, 0);
  useEffect(() => {
    if (preview.current && chosen[0] && settings) drawTicket(preview.current, chosen[0], settings.content, size, blankRows(settings));
  }, [chosen, settings, size.width, size.height]); // eslint-disable-line react-hooks/exhaustive-deps

  const change = (patch: Partial<TicketSettings>, write: Promise<void>) => {
    setSettings((s) => (s ? { ...s, ...patch } : s));
    write.catch((e) => setProblem(String(e instanceof Error ? e.message : e)));
  };

  const blankRows = (s: TicketSettings) => (s.printer.language === 'escpos' ? cutterBand(s.printer.finish, cutterDistance(s.printer), Math.round(size.height * 8)) : 0);

  const measure = async () => {
    if (!settings || busy) return;
    if (settings.printer.port === '') return setProblem(t('labels.noPrinter'));
    setProblem(null);
    setBusy(true);
    try {
      const job = await submitPrintJob({ requestKey: `cutter-ruler:${crypto.randomUUID()}`, kind: 'test', documentId: 'cutter-ruler' }, settings.printer.port, rulerBytes(size.width));
      const notice = jobFailureNotice(job, language);
      if (notice) setProblem(notice.message);
      else toast({ title: t('labels.rulerPrinted') });
    } catch (e) {
      setProblem(printErrorNotice(e, language).message);
    } finally {
      setBusy(false);
    }
  };

  // Enter pressed before the settings have arrived prints once they are here,
  // instead of being lost.
  const printWhenReady = useRef(false);
  const print = async () => {
    if (!settings) {
      printWhenReady.current = true;
      return;
    }
    if (busy) return;
    if (settings.printer.port === '') return setProblem(t('labels.noPrinter'));
    if (total === 0) return setProblem(t('labels.nothingTicked'));
    setProblem(null);
    setBusy(true);
    try {
      let data: Uint8Array;
      if (settings.printer.language === 'escpos') {
        const canvas = document.createElement('canvas');
        const tickets = chosen.filter((l) => l.copies > 0).map((l) => {
          const image = drawTicket(canvas, l, settings.content, size, blankRows(settings));
          if (!image) throw new Error(t('labels.noCanvas'));
          return { image: { ...image, data: new Uint8ClampedArray(image.data) }, copies: l.copies };
        });
        data = escposTickets(tickets, settings.printer.finish, cutterDistance(settings.printer), settings.gapMm);
      } else {
        data = tsplTickets(chosen, settings.content, size, settings.gapMm, canvasTextRenderer());
      }
      const first = chosen.find((l) => l.copies > 0);
      const job = await submitPrintParts({ requestKey: `price-tickets:${crypto.randomUUID()}`, kind: 'label', documentId: first?.barcode || first?.name || '' }, settings.printer.port, data);
      const notice = jobFailureNotice(job, language);
      if (notice) setProblem(typeof job.lastError === 'string' && job.lastError.trim() !== '' ? notice.message : t('labels.checkPrinter'));
      else {
        toast({ title: t('labels.sent') });
        onPrinted?.(fromBasket && settings.emptyCart);
        onClose();
      }
    } catch (e) {
      setProblem(printErrorNotice(e, language).message);
    } finally {
      setBusy(false);
    }
  };

  useEffect(() => {
    if (!settings || !printWhenReady.current) return;
    printWhenReady.current = false;
    void print();
  }, [settings]); // eslint-disable-line react-hooks/exhaustive-deps

  return (
    <ModalDialog title={t('labels.title')} className="stock-dialog price-tickets" onClose={onClose} tour={fromBasket ? 'label.quick' : undefined}>
      <div onKeyDown={(e) => e.key === 'Enter' && (e.target as HTMLElement).tagName !== 'BUTTON' && void print()}>
        <table className="stock-table">
          <tbody>
            {lines.map((l) => (
              <tr key={l.id} data-ticket={l.id}>
                <td>
                  <input
                    type="checkbox"
                    aria-label={l.name}
                    checked={ticked.has(l.id)}
                    onChange={(e) =>
                      setTicked((s) => {
                        const n = new Set(s);
                        if (e.target.checked) n.add(l.id);
                        else n.delete(l.id);
                        return n;
                      })
                    }
                  />
                </td>
                <td>{l.name}</td>
                <td className="muted num">{l.barcode || t('labels.noCode')}</td>
                <td className="num">{priceText(l.price, l.priceUnit)}</td>
                <td>
                  <input
                    className="count-input"
                    type="number"
                    min={0}
                    max={99}
                    aria-label={`${t('labels.copies')} ${l.name}`}
                    value={copies.get(l.id) ?? 0}
                    onChange={(e) => setCopies((m) => new Map(m).set(l.id, clampCopies(Number(e.target.value))))}
                  />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        <p data-testid="tickets-total">{t('labels.total', { count: total })}</p>
        {settings && (
          <div className="stock-row">
            <label className="switch">
              {t('labels.content')}
              <select value={settings.content} onChange={(e) => change({ content: e.target.value as TicketContent }, setTicketOption('content', e.target.value))}>
                <option value="price">{t('labels.content.price')}</option>
                <option value="barcode-price">{t('labels.content.barcodePrice')}</option>
                <option value="barcode">{t('labels.content.barcode')}</option>
              </select>
            </label>
            <label className="switch">
              {t('labels.size')}
              <input className="count-input" type="number" aria-label={t('labels.width')} value={size.width} onChange={(e) => { const v = { width: Number(e.target.value), height: size.height }; change({ size: v }, setTicketOption('size', v)); }} />
              ×
              <input className="count-input" type="number" aria-label={t('labels.height')} value={size.height} onChange={(e) => { const v = { width: size.width, height: Number(e.target.value) }; change({ size: v }, setTicketOption('size', v)); }} />
              mm
            </label>
            {settings.printer.language === 'escpos' && (
              <label className="switch">
                {t('labels.paper')}
                <select value={settings.printer.finish} onChange={(e) => change({ printer: { ...settings.printer, finish: e.target.value as TicketSettings['printer']['finish'] } }, setPrinterOption('finish', e.target.value))}>
                  <option value="cut">{t('labels.finish.cut')}</option>
                  <option value="strip">{t('labels.finish.strip')}</option>
                  <option value="tear">{t('labels.finish.tear')}</option>
                  <option value="labels">{t('labels.finish.labels')}</option>
                </select>
              </label>
            )}
            {settings.printer.language === 'escpos' && settings.printer.finish !== 'labels' && (
              <label className="switch">
                {t(settings.printer.finish === 'tear' ? 'labels.tearBar' : 'labels.cutter')}
                <input className="count-input" type="number" min={0} max={60} step={0.5} value={settings.printer.cutterMm} onChange={(e) => { const v = Math.min(60, Math.max(0, Number(e.target.value) || 0)); change({ printer: { ...settings.printer, cutterMm: v } }, setPrinterOption('cutterMm', v)); }} />
                mm
                <button type="button" onClick={() => void measure()}>{t('labels.measure')}</button>
              </label>
            )}
            {settings.printer.language === 'escpos' && settings.printer.finish === 'labels' && <p className="muted small">{t('labels.gapHint', { gap: settings.gapMm })}</p>}
            {fromBasket && (
              <label className="switch" title={t('labels.emptyCartHint')}>
                <input type="checkbox" checked={settings.emptyCart} onChange={(e) => change({ emptyCart: e.target.checked }, setTicketOption('emptyCart', e.target.checked))} />
                {t('labels.emptyCart')}
              </label>
            )}
          </div>
        )}
        <canvas ref={preview} className="ticket-preview" aria-hidden="true" />
        {problem && <p className="error" role="alert">{problem}</p>}
        <div className="dialog-buttons">
          <button type="button" onClick={onClose}>{t('common.cancel')}</button>
          <button type="button" className="primary" disabled={busy} onClick={() => void print()}>
            {t('labels.print', { count: total })}
          </button>
        </div>
      </div>
    </ModalDialog>
  );
}
