import { describe, expect, it, vi } from 'vitest';
import { SettingsStore } from '../data/settings_store';
import { assignHotkey, canHide, capture, moveColumn } from './commands/command_rules';
import { addPreset, elementColor, elementSize, elementStyle, readPresets, withElement, readAppearance, type Preset } from './interface/appearance_rules';
import { openingSection, visibleSections } from './sections';
import { DEFAULT_HOTKEYS, canonicalJson, defaultSettings, effectiveHotkeys, readSettings, withHardware } from './settings_doc';

describe('settings document: defaults and merging', () => {
  it('nothing usable reads as the defaults', () => {
    for (const raw of [undefined, null, 'x', [], {}]) expect(readSettings(raw)).toEqual(defaultSettings());
  });

  it.each([
    ['a nested device keeps the defaults of its missing fields', { hardware: { printer: { port: 'COM3' } } }, (s: ReturnType<typeof readSettings>) => s.hardware.printer, { enabled: false, port: 'COM3', type: 'thermal', autoPrintReceipts: true }],
    ['an unknown theme is light', { theme: 'blue' }, (s: ReturnType<typeof readSettings>) => s.theme, 'light'],
    ['a field of the wrong kind keeps its default', { labelLayout: { width: '50', height: 30 } }, (s: ReturnType<typeof readSettings>) => [s.labelLayout.width, s.labelLayout.height, s.labelLayout.gap], [40, 30, 2]],
    ['unknown fields are kept', { futureThing: 1 }, (s: ReturnType<typeof readSettings>) => s.futureThing, 1],
    ['the document QR keeps its prefix default', { documentQr: { enabled: true } }, (s: ReturnType<typeof readSettings>) => s.documentQr, { enabled: true, prefix: 'KR' }],
    ['custom hot keys keep only texts', { customHotkeys: { 'action.add': 'F8', 'action.lock': 3 } }, (s: ReturnType<typeof readSettings>) => s.customHotkeys, { 'action.add': 'F8' }],
  ])('%s', (_name, raw, pick, expected) => {
    expect(pick(readSettings(raw))).toEqual(expected);
  });

  it('changing one device keeps the other devices and the other fields', () => {
    const raw = { theme: 'dark', hardware: { scanner: { enabled: true }, printer: { port: 'COM1', type: 'dotmatrix' } } };
    expect(withHardware(raw, 'printer', { port: 'COM2' })).toEqual({
      theme: 'dark',
      hardware: { scanner: { enabled: true }, printer: { port: 'COM2', type: 'dotmatrix' } },
    });
  });
});

describe('quick-key pages', () => {
  const page = (raw: Record<string, unknown>) => {
    const s = readSettings(raw);
    return { pages: s.quickKeyPages.map((p) => p.id), active: s.activeQuickKeyPageId, keys: s.quickKeys.map((k) => `${k.pageId}#${k.slot}`) };
  };
  it.each([
    ['no pages: the default page', {}, { pages: ['main'], active: 'main', keys: [] }],
    ['pages without id or name are dropped', { quickKeyPages: [{ id: 'a', name: 'A' }, { id: '', name: 'x' }, { id: 'b' }, { name: 'c' }], activeQuickKeyPageId: 'a' }, { pages: ['a'], active: 'a', keys: [] }],
    ['none left: the default page', { quickKeyPages: [{ id: 'b' }], activeQuickKeyPageId: 'b' }, { pages: ['main'], active: 'main', keys: [] }],
    ['an active page that does not exist becomes the first', { quickKeyPages: [{ id: 'x', name: 'X' }, { id: 'y', name: 'Y' }], activeQuickKeyPageId: 'gone' }, { pages: ['x', 'y'], active: 'x', keys: [] }],
    ['a key without page belongs to main', { quickKeys: [{ slot: 2, productId: 'p1', quantity: 1 }] }, { pages: ['main'], active: 'main', keys: ['main#2'] }],
  ])('%s', (_name, raw, expected) => {
    expect(page(raw)).toEqual(expected);
  });
});

describe('hot-key map', () => {
  it('the defaults name every action of the till', () => {
    expect(DEFAULT_HOTKEYS['action.payment']).toBe('F9');
    expect(DEFAULT_HOTKEYS['action.hold']).toBe('F1');
    expect(DEFAULT_HOTKEYS['action.close']).toBe('Ctrl+X');
    expect(Object.keys(DEFAULT_HOTKEYS)).toHaveLength(24);
  });

  it.each([
    [{}, 'action.add', 'F3'],
    [{ 'action.add': 'F8' }, 'action.add', 'F8'],
    [{ 'action.add': '' }, 'action.add', undefined], // removed
    [{ 'action.lock': 7 }, 'action.lock', 'Ctrl+L'],
  ])('custom %j gives %s → %s', (custom, action, combo) => {
    expect(effectiveHotkeys(custom)[action]).toBe(combo);
  });

  it.each([
    [{ key: 'a', ctrlKey: false, altKey: false, shiftKey: false }, { kind: 'refused', combo: 'A' }],
    [{ key: '7', ctrlKey: false, altKey: false, shiftKey: false }, { kind: 'refused', combo: '7' }],
    [{ key: '*', ctrlKey: false, altKey: false, shiftKey: false }, { kind: 'refused', combo: '*' }],
    [{ key: 'a', ctrlKey: true, altKey: false, shiftKey: false }, { kind: 'set', combo: 'Ctrl+A' }],
    [{ key: 'K', ctrlKey: true, altKey: true, shiftKey: true }, { kind: 'set', combo: 'Ctrl+Alt+Shift+K' }],
    [{ key: 'F8', ctrlKey: false, altKey: false, shiftKey: false }, { kind: 'set', combo: 'F8' }],
    [{ key: 'Insert', ctrlKey: false, altKey: false, shiftKey: false }, { kind: 'set', combo: 'INSERT' }],
    [{ key: 'Backspace', ctrlKey: false, altKey: false, shiftKey: false }, { kind: 'remove' }],
    [{ key: 'Backspace', ctrlKey: true, altKey: false, shiftKey: false }, { kind: 'set', combo: 'Ctrl+BACKSPACE' }],
    [{ key: 'Shift', ctrlKey: false, altKey: false, shiftKey: true }, { kind: 'ignore' }],
    [{ key: 'Control', ctrlKey: true, altKey: false, shiftKey: false }, { kind: 'ignore' }],
  ])('pressing %j → %j', (press, outcome) => {
    expect(capture(press)).toEqual(outcome);
  });

  it('assigning F9 takes it from the payment', () => {
    const { custom, takenFrom } = assignHotkey({}, 'action.lock', 'F9');
    expect(takenFrom).toBe('action.payment');
    expect(effectiveHotkeys(custom)['action.lock']).toBe('F9');
    expect(effectiveHotkeys(custom)['action.payment']).toBeUndefined();
  });

  it('assigning a free combination takes nothing; the action\'s own combination again takes nothing', () => {
    expect(assignHotkey({}, 'action.lock', 'Ctrl+Alt+Shift+Q').takenFrom).toBeUndefined();
    expect(assignHotkey({}, 'action.payment', 'F9').takenFrom).toBeUndefined();
  });
});

describe('action buttons and basket columns', () => {
  const seven = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'];
  it.each([
    [['h'], true], // 7 visible: one more may go
    [['g', 'h'], false], // 6 visible: refused
  ])('with %j hidden, hiding another is allowed: %s', (hidden, allowed) => {
    expect(canHide(seven, hidden)).toBe(allowed);
  });

  it.each([
    ['code', -1, ['code', 'product', 'quantity']],
    ['code', 1, ['product', 'quantity', 'code']],
    ['product', -1, ['product', 'code', 'quantity']],
    ['quantity', 1, ['product', 'code', 'quantity']],
  ] as const)('moving %s by %i', (column, step, order) => {
    expect(moveColumn(['product', 'code', 'quantity'], column, step)).toEqual(order);
  });
});

describe('appearance element values', () => {
  it.each([
    [55, 60],
    [305, 300],
    [100, undefined],
    [104, undefined],
    [125, 130],
    [40, 60],
    [Number.NaN, undefined],
    ['150', undefined],
  ])('size %s is stored as %s', (raw, stored) => {
    expect(elementSize(raw)).toBe(stored);
  });

  it.each([
    ['primary', 'primary'],
    ['#A1B2C3', '#a1b2c3'],
    ['#abc', undefined],
    ['red', undefined],
    ['#12345g', undefined],
  ])('colour %s → %s', (raw, stored) => {
    expect(elementColor(raw)).toBe(stored);
  });

  it('only the properties an element allows are kept', () => {
    expect(elementStyle({ size: 120, color: 'accent', bold: true, hidden: 'yes' }, ['size', 'bold'])).toEqual({ size: 120, bold: true });
  });

  it('an element set back to unchanged disappears', () => {
    const a = withElement(readAppearance({}), 'cart.total', 'size', 150);
    expect(a.elements).toEqual({ 'cart.total': { size: 150 } });
    expect(withElement(a, 'cart.total', 'size', 100).elements).toEqual({});
  });

  it('the 51st shared preset drops the oldest; names are trimmed to 40', () => {
    const make = (i: number): Preset => ({ id: `p${i}`, name: ` Preset ${i} `, authorId: 'u', authorName: 'U', createdAt: '', appearance: readAppearance({}) });
    let list: Preset[] = [];
    for (let i = 1; i <= 51; i += 1) list = addPreset(list, make(i));
    expect(list).toHaveLength(50);
    expect(list[0].id).toBe('p2');
    expect(list[49].name).toBe('Preset 51');
    expect(addPreset(list, { ...make(52), name: 'x'.repeat(60) })[49].name).toHaveLength(40);
    expect(addPreset([], { ...make(1), name: '   ' })).toEqual([]);
    expect(readPresets([...list, { id: 'bad' }])).toHaveLength(50);
  });
});

describe('sections', () => {
  const viewer = (signedIn: boolean, openMode = false, desktopRuntime = true, manager = false) => ({ signedIn, openMode, desktopRuntime, manager });
  it.each([
    [viewer(true), ['preferences', 'interface', 'till', 'commands', 'hardware', 'documents', 'system', 'updates']],
    [viewer(true, false, true, true), ['preferences', 'interface', 'till', 'commands', 'hardware', 'documents', 'reading', 'system', 'updates']],
    [viewer(false, true), ['interface', 'till', 'commands', 'hardware', 'documents', 'reading', 'system', 'updates']],
    [viewer(false, false, false), ['interface', 'till', 'hardware', 'documents', 'system']],
  ])('%j sees %j', (v, ids) => {
    expect(visibleSections(v)).toEqual(ids);
  });

  const all = visibleSections(viewer(true));
  it.each([
    ['tills', true, 'system'],
    ['mobile', false, 'system'],
    ['data', false, 'system'],
    ['personalize', false, 'interface'],
    ['hardware', true, 'hardware'],
    ['nonsense', true, 'interface'],
    [null, true, 'interface'],
    [null, false, 'till'],
  ])('?section=%s with a bound PC %s opens %s', (query, bound, id) => {
    expect(openingSection(query, all, bound)).toBe(id);
  });

  it('a hidden section named in the query is not opened', () => {
    expect(openingSection('updates', visibleSections(viewer(false, false, false)), true)).toBe('interface');
  });
});

describe('persisting the settings document', () => {
  function fixture(stored: Record<string, unknown> = {}) {
    let local: string | null = JSON.stringify(stored);
    const saved: unknown[] = [];
    const deps = {
      readLocal: () => local,
      writeLocal: (t: string) => {
        local = t;
      },
      changed: vi.fn(),
      settingsGet: vi.fn(async () => ({}) as unknown),
      settingsSave: vi.fn(async (_k: string, v: unknown) => {
        saved.push(v);
      }),
      log: vi.fn(),
    };
    return { store: new SettingsStore(deps), deps, saved, local: () => JSON.parse(local ?? 'null') };
  }

  it('canonical JSON sorts keys at every level', () => {
    expect(canonicalJson({ b: 1, a: { d: [{ z: 1, y: 2 }], c: null } })).toBe('{"a":{"c":null,"d":[{"y":2,"z":1}]},"b":1}');
    expect(canonicalJson({ a: 1, b: 2 })).toBe(canonicalJson({ b: 2, a: 1 }));
  });

  it('a change writes the local copy, tells the page and saves; the same change again does nothing', async () => {
    const f = fixture({ theme: 'light' });
    await f.store.update((raw) => ({ ...raw, theme: 'dark' }));
    expect(f.local()).toEqual({ theme: 'dark' });
    expect(f.deps.changed).toHaveBeenCalledTimes(1);
    expect(f.saved).toEqual([{ theme: 'dark' }]);
    await f.store.update((raw) => ({ ...raw, theme: 'dark' }));
    expect(f.saved).toHaveLength(1);
  });

  it('a failed save keeps the local change and is logged', async () => {
    const f = fixture();
    f.deps.settingsSave.mockRejectedValueOnce(new Error('disk full'));
    await f.store.update(() => ({ theme: 'dark' }));
    expect(f.local()).toEqual({ theme: 'dark' });
    expect(f.deps.log).toHaveBeenCalledWith('Failed to persist settings:', expect.any(Error));
  });

  it('a database copy equal to one of the last 8 own saves is ignored; an older one is taken', async () => {
    const f = fixture();
    for (let i = 0; i < 9; i += 1) await f.store.update(() => ({ n: i }));
    expect(f.store.adopt({ n: 1 })).toBe(false); // 8 saves ago (1…8 kept)
    expect(f.local()).toEqual({ n: 8 });
    expect(f.store.adopt({ n: 0 })).toBe(true); // 9 saves ago: another window's or PC's
    expect(f.local()).toEqual({ n: 0 });
  });

  it('a database copy with its keys in another order is the same document', async () => {
    const f = fixture({ a: 1, b: 2 });
    expect(f.store.adopt({ b: 2, a: 1 })).toBe(false);
    expect(f.deps.changed).not.toHaveBeenCalled();
  });

  it.each([
    ['this PC set its devices: they stay', { hardware: { printer: { port: 'COM3' } } }, { printer: { port: 'COM3' } }],
    ['this PC never set them: the copy\'s are taken', { hardware: { printer: { port: '' } } }, { printer: { port: 'LPT1' } }],
    ['no devices here: the copy\'s are taken', {}, { printer: { port: 'LPT1' } }],
  ])('another PC\'s copy: %s', (_name, local, hardware) => {
    const f = fixture(local);
    f.store.adopt({ theme: 'dark', hardware: { printer: { port: 'LPT1' } } });
    expect(f.local()).toEqual({ theme: 'dark', hardware });
  });

  it('the database copy is read once per page; a failed read leaves the local copy', async () => {
    const f = fixture({ theme: 'dark' });
    f.deps.settingsGet.mockRejectedValue(new Error('offline'));
    await Promise.all([f.store.ensureLoaded(), f.store.ensureLoaded()]);
    expect(f.deps.settingsGet).toHaveBeenCalledTimes(1);
    expect(f.local()).toEqual({ theme: 'dark' });
  });
});
