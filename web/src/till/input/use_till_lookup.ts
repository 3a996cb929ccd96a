// Everything a scan or a keystroke looks in, built once per change of the
// till's list.
import { useMemo } from 'react';
import type { TillProduct } from '../pricing/types';
import { buildCatalogueRows, type CatalogueRow } from './catalogue_search';
import { buildCodeMap, type CodeMap } from './code_map';
import { buildSearchIndex, type SearchIndex } from './search';

export interface TillLookup {
  codeMap: CodeMap;
  searchIndex: SearchIndex;
  /** Only built when the layout has a catalogue pane. */
  catalogueRows: readonly CatalogueRow[];
}

export function useTillLookup(products: readonly TillProduct[], trackedProductIds: ReadonlySet<string>, withCataloguePane: boolean): TillLookup {
  const codeMap = useMemo(() => buildCodeMap(products, trackedProductIds), [products, trackedProductIds]);
  const searchIndex = useMemo(() => buildSearchIndex(products), [products]);
  const catalogueRows = useMemo(() => (withCataloguePane ? buildCatalogueRows(products) : []), [products, withCataloguePane]);
  return { codeMap, searchIndex, catalogueRows };
}
