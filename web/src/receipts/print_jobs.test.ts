import { describe, expect, it } from 'vitest';
import { jobFailureNotice, salePrintRequest, repairPrintRequest, reprintRequest, testPrintRequest } from './print_jobs';
import { printSaleReceipt, printTestReceipt, shouldPrintReceipt } from './print_receipt';
import { fakeRasteriser } from './testing/fake_rasteriser';
import { job, sale } from './testing/fixtures';
import { buildReceiptBytes } from './receipt_bytes';

describe('print requests', () => {
  it.each([
    [{ id: 'sale-1', total: 50 }, { requestKey: 'receipt:sale-1', kind: 'receipt', documentId: 'sale-1' }],
    [{ id: 'sale-2', total: -50 }, { requestKey: 'return:sale-2', kind: 'return', documentId: 'sale-2' }],
  ])('%j', (sale, request) => {
    expect(salePrintRequest(sale)).toEqual(request);
  });
  it('test and repair keys carry the time', () => {
    expect(testPrintRequest(1700).requestKey).toBe('test:TEST-000:1700');
    expect(repairPrintRequest('rep-9', 1700)).toEqual({ requestKey: 'repair:rep-9:1700', kind: 'repair', documentId: 'rep-9' });
  });
  it('a reprint is a request of its own, never the sale\'s first print', () => {
    const sale = { id: 'sale-1', total: 50 };
    const again = reprintRequest(sale, 'r-1');
    expect(again).toEqual({ requestKey: 'reprint:sale-1:r-1', kind: 'receipt', documentId: 'sale-1' });
    expect(again.requestKey).not.toBe(salePrintRequest(sale).requestKey);
    expect(reprintRequest(sale, 'r-2').requestKey).not.toBe(again.requestKey);
    expect(reprintRequest({ id: 'sale-2', total: -5 }, 'r-3').kind).toBe('return');
  });
});

describe('print failure notices', () => {
  it.each([
    [{ status: 'sent' }, null],
    [{ status: 'failed', lastError: ' paper out ' }, ['Impression en échec — ticket conservé', 'paper out']],
    [{ status: 'uncertain' }, ['Impression à vérifier — ticket conservé', "Consultez les impressions dans les réglages de l'imprimante."]],
    [{ status: 'queued', lastError: '' }, ['Impression à vérifier — ticket conservé', "Consultez les impressions dans les réglages de l'imprimante."]],
    [
      { status: 'failed', lastError: 'kr:print printer:not-found: EPSON TM ' },
      ['Impression en échec — ticket conservé', 'L’imprimante « EPSON TM » n’est pas installée sur ce PC. Choisissez-la de nouveau dans Paramètres › Matériel.'],
    ],
  ])('%j', (answer, expected) => {
    const notice = jobFailureNotice(answer, 'fr');
    expect(notice === null ? null : [notice.title, notice.message]).toEqual(expected);
  });
});

describe('printing a sale', () => {
  it('submits the bytes under the sale key to the receipt printer', async () => {
    const calls: [string, Record<string, unknown>][] = [];
    const invoke = async <T,>(name: string, args: Record<string, unknown>) => {
      calls.push([name, args]);
      return { status: 'sent' } as T;
    };
    const result = await printSaleReceipt(job(), { invoke, rasteriser: fakeRasteriser() });
    expect(result).toMatchObject({ sent: true, notice: null });
    expect(calls).toHaveLength(1);
    const [name, args] = calls[0];
    expect(name).toBe('print_job_submit');
    expect(args).toMatchObject({ requestKey: 'receipt:sale-0001-abc123', kind: 'receipt', documentId: 'sale-0001-abc123', printerDestination: 'tcp://127.0.0.1:9100' });
    expect((args.data as number[]).slice(0, 2)).toEqual([0x1b, 0x40]);
    expect((args.data as number[]).every((b) => Number.isInteger(b) && b >= 0 && b <= 255)).toBe(true);
  });

  // The queue takes at most 1 MiB a job: a drawn receipt of a long sale in
  // three copies is over it, and goes in several jobs, cut between the
  // picture's bands, that print the same bytes in order.
  it('a receipt larger than a job the queue takes goes in several jobs, each printed once', async () => {
    const MAX = 1_048_576;
    const items = Array.from({ length: 120 }, (_, i) => ({ id: `p${i}`, name: `زيت زيتون بكر ممتاز ${i}`, quantity: 2, price: 250, cost: 0, vatRate: 19 }));
    const long = job({ design: 'complete', paper: 80, copies: 3 }, { sale: sale({ items, total: 60_000, subtotal: 60_000 }) });
    const whole = await buildReceiptBytes(long, { rasteriser: fakeRasteriser() });
    expect(whole.length).toBeGreaterThan(MAX);

    const stored = new Map<string, number[]>();
    const printed: number[] = [];
    const invoke = async <T,>(_: string, args: Record<string, unknown>) => {
      const data = args.data as number[];
      if (data.length > MAX) throw new Error("Document d'impression vide ou trop grand");
      const key = String(args.requestKey);
      // The same key again answers the job it made, printing nothing.
      if (!stored.has(key)) {
        stored.set(key, data);
        for (const b of data) printed.push(b);
      }
      return { status: 'sent', requestKey: key } as T;
    };
    const result = await printSaleReceipt(long, { invoke, rasteriser: fakeRasteriser() });
    expect(result).toMatchObject({ sent: true, notice: null });
    expect(stored.size).toBeGreaterThan(1);
    expect([...stored.keys()]).toEqual([...stored.keys()].map((_, i) => `receipt:sale-0001-abc123:${i + 1}`));
    expect(Uint8Array.from(printed)).toEqual(whole);
    // Each job holds whole copies, their cuts included: a job retried alone prints whole receipts.
    for (const data of stored.values()) expect(data.slice(-4)).toEqual([0x1d, 0x56, 66, 0]);

    // Sent again (a lost answer), nothing prints twice.
    const again = await printSaleReceipt(long, { invoke, rasteriser: fakeRasteriser() });
    expect(again.sent).toBe(true);
    expect(printed.length).toBe(whole.length);
  });

  it('a command that fails (not there yet, refused) becomes "Erreur d\'impression" and never throws', async () => {
    const invoke = async <T,>(): Promise<T> => {
      throw new Error('Command print_job_submit not found');
    };
    const result = await printSaleReceipt(job(), { invoke, rasteriser: null });
    expect(result).toEqual({ sent: false, job: null, notice: { title: "Erreur d'impression", message: 'Command print_job_submit not found' } });
  });

  it('a printer test needs an enabled printer with a port', async () => {
    const off = job();
    off.settings.printer.enabled = false;
    expect((await printTestReceipt(off)).notice?.title).toBe('Imprimante non configurée');
    let key = '';
    const invoke = async <T,>(_: string, args: Record<string, unknown>) => {
      key = String(args.requestKey);
      return { status: 'sent' } as T;
    };
    const on = await printTestReceipt(job(), { invoke, rasteriser: null }, 42);
    expect(on.sent).toBe(true);
    expect(key).toBe('test:TEST-000:42');
  });

  it.each([
    ['auto', { enabled: true, autoPrintReceipts: true, port: 'p' }, true],
    ['auto', { enabled: true, autoPrintReceipts: false, port: 'p' }, false],
    ['auto', { enabled: false, autoPrintReceipts: true, port: 'p' }, false],
    ['print', { enabled: false, autoPrintReceipts: false, port: 'p' }, true],
    ['print', { enabled: true, autoPrintReceipts: true, port: '' }, false],
    ['skip', { enabled: true, autoPrintReceipts: true, port: 'p' }, false],
  ] as const)('mode %s with %j prints: %s', (mode, printer, expected) => {
    expect(shouldPrintReceipt({ type: '', codeTable: 'cp858', ...printer }, mode)).toBe(expected);
  });
});
