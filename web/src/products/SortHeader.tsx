// A sortable header cell of the generic lists (contacts, purchases,
// returns, repairs…): shows the direction, sets aria-sort, and cycles
// start direction → reversed → no sort.
import type { ReactNode } from 'react';
import { nextGenericSort, type SortDir, type SortState } from './list_columns';

interface Props {
  column: string;
  children: ReactNode;
  sort: SortState | null;
  onSort(next: SortState | null): void;
  /** The column's starting direction ("asc" unless the list says otherwise). */
  start?: SortDir;
  className?: string;
}

export function SortHeader({ column, children, sort, onSort, start = 'asc', className }: Props) {
  const sorted = sort?.column === column ? sort.dir : null;
  return (
    <th className={className} aria-sort={sorted === null ? 'none' : sorted === 'asc' ? 'ascending' : 'descending'}>
      <button type="button" className="head-button" onClick={() => onSort(nextGenericSort(sort, column, start))}>
        {children}
        {sorted && <span aria-hidden>{sorted === 'asc' ? ' ▲' : ' ▼'}</span>}
      </button>
    </th>
  );
}
