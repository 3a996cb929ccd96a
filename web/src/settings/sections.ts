// The sections of the settings screen, who sees them, and which one opens.

export type SectionId = 'preferences' | 'interface' | 'till' | 'commands' | 'hardware' | 'documents' | 'reading' | 'system' | 'updates';
export type Scope = 'you' | 'machine' | 'machineAndShop' | 'shop';

export interface SectionInfo {
  id: SectionId;
  scope: Scope;
}

/** In the order of the screen's list. */
export const SECTIONS: readonly SectionInfo[] = [
  { id: 'preferences', scope: 'you' },
  { id: 'interface', scope: 'machine' },
  { id: 'till', scope: 'machineAndShop' },
  { id: 'commands', scope: 'machine' },
  { id: 'hardware', scope: 'machine' },
  { id: 'documents', scope: 'machine' },
  { id: 'reading', scope: 'shop' },
  { id: 'system', scope: 'machineAndShop' },
  { id: 'updates', scope: 'machine' },
];

export interface SectionViewer {
  signedIn: boolean;
  openMode: boolean;
  /** Inside the desktop program, not the phone build. */
  desktopRuntime: boolean;
  /** A manager is signed in. */
  manager?: boolean;
}

export function sectionVisible(id: SectionId, v: SectionViewer): boolean {
  switch (id) {
    case 'preferences':
      return v.signedIn;
    case 'commands':
      return v.signedIn || v.openMode;
    case 'updates':
      return v.desktopRuntime;
    case 'reading':
      return v.openMode || v.manager === true;
    default:
      return true;
  }
}

export const visibleSections = (v: SectionViewer): SectionId[] => SECTIONS.filter((s) => sectionVisible(s.id, v)).map((s) => s.id);

// The query words that lead to a section other than its own name.
const ALIASES: Record<string, SectionId> = {
  personalize: 'interface',
  mobile: 'system',
  tills: 'system',
  data: 'system',
};

/**
 * The section that opens: the one the query names (when visible), else the
 * interface when this PC's register is bound, else the till section, else
 * the first visible one.
 */
export function openingSection(query: string | null, visible: readonly SectionId[], bound: boolean): SectionId {
  if (query) {
    const named = ALIASES[query] ?? (SECTIONS.some((s) => s.id === query) ? (query as SectionId) : undefined);
    if (named && visible.includes(named)) return named;
  }
  if (bound && visible.includes('interface')) return 'interface';
  if (visible.includes('till')) return 'till';
  return visible[0] ?? 'interface';
}
