import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakePage } from '../../test_support/fake_page';
import { GUIDE_EVENT, countLauncher, mountedLaunchers, onGuideRequested, openGuide, watchLaunchers } from './guide_launchers';

afterEach(() => vi.unstubAllGlobals());

describe('guide launchers', () => {
  it('count themselves while mounted, once each, and tell the watchers', () => {
    const seen: number[] = [];
    const stop = watchLaunchers(() => seen.push(mountedLaunchers()));
    const dock = countLauncher();
    const till = countLauncher();
    dock();
    dock(); // a second removal of the same launcher changes nothing
    till();
    stop();
    countLauncher()();
    expect(seen).toEqual([1, 2, 1, 0]);
    expect(mountedLaunchers()).toBe(0);
  });

  it('only send the page event that opens the hub', () => {
    const page = fakePage();
    const opened = vi.fn();
    const stop = onGuideRequested(opened);
    openGuide();
    stop();
    openGuide();
    expect(opened).toHaveBeenCalledTimes(1);
    expect(page.events).toEqual([GUIDE_EVENT, GUIDE_EVENT]);
  });
});
