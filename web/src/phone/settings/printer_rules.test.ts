import { describe, expect, it } from 'vitest';
import type { PrintJob, PrintRequest } from '../../receipts/print_jobs';
import { printsOfOneSheet } from './printer_rules';

/**
 * The print queue as the core keeps it: a key holds one job; the same key
 * with the same bytes answers that job without printing again, with other
 * bytes it is refused. `lose` drops the answer of the next calls, `jam`
 * makes the printer fail them.
 */
function queue() {
  const jobs = new Map<string, { bytes: string; job: PrintJob }>();
  const q = { printed: [] as string[], lose: 0, jam: 0 };
  const submit = async (request: PrintRequest, _destination: string, data: Uint8Array): Promise<PrintJob> => {
    const bytes = Array.from(data).join(',');
    let held = jobs.get(request.requestKey);
    if (held && held.bytes !== bytes) throw new Error('Cette impression possède déjà une autre destination ou un autre contenu');
    if (!held) {
      const jammed = q.jam > 0;
      if (jammed) q.jam -= 1;
      else q.printed.push(bytes);
      held = { bytes, job: { status: jammed ? 'failed' : 'sent', lastError: jammed ? 'phone:bluetooth-off' : null } };
      jobs.set(request.requestKey, held);
    }
    if (q.lose > 0) {
      q.lose -= 1;
      throw new Error('the answer never came');
    }
    return held.job;
  };
  return { q, submit };
}

const label = (n: number) => [new Uint8Array([n, n, n])];

describe('the prints of one label sheet', () => {
  it('prints each press once, whatever answers were lost on the way', async () => {
    const { q, submit } = queue();
    const print = printsOfOneSheet('label:p-1');
    const press = (jobs: Uint8Array[]) => print('label', 'p-1', 'bt:printer', jobs, submit);

    // The answer lost: the labels are out, pressing again prints nothing more.
    q.lose = 1;
    expect(await press(label(1))).toBe('unreachable');
    expect(await press(label(1))).toBeUndefined();
    expect(q.printed).toHaveLength(1);

    // Answered: the next press is another print.
    expect(await press(label(1))).toBeUndefined();
    expect(q.printed).toHaveLength(2);

    // A printer that failed: pressing again prints, not the stored failure.
    q.jam = 1;
    expect(await press(label(1))).toBe('bluetooth-off');
    expect(await press(label(1))).toBeUndefined();
    expect(q.printed).toHaveLength(3);

    // Other labels after a lost answer are their own print, not refused.
    q.lose = 1;
    expect(await press(label(1))).toBe('unreachable');
    expect(await press(label(2))).toBeUndefined();
    expect(q.printed).toHaveLength(5);
  });

  it('sends again only the parts of a long sheet that did not go', async () => {
    const { q, submit } = queue();
    const print = printsOfOneSheet('label:p-1');
    const jobs = [new Uint8Array([1]), new Uint8Array([2])];
    let calls = 0;
    const lossy = async (r: PrintRequest, d: string, data: Uint8Array) => {
      calls += 1;
      if (calls === 2) q.lose = 1;
      return submit(r, d, data);
    };
    expect(await print('label', 'p-1', 'bt:printer', jobs, lossy)).toBe('unreachable');
    expect(await print('label', 'p-1', 'bt:printer', jobs, lossy)).toBeUndefined();
    expect(q.printed).toEqual(['1', '2']);
  });
});
