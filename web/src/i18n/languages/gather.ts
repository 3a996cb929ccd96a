import type { TextTable } from '../texts';

/** One table from the modules of a language, each exporting one table of texts. */
export function gather(modules: Record<string, Record<string, unknown>>): TextTable {
  const table: Record<string, string> = {};
  for (const path of Object.keys(modules).sort()) {
    for (const part of Object.values(modules[path])) {
      if (part && typeof part === 'object') Object.assign(table, part as Record<string, string>);
    }
  }
  return table;
}
