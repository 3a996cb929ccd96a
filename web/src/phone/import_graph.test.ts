// The phone's screens are loaded by its shell, which its root loads: a
// screen module that imported either of them back would tie every screen
// into one circle (each lazy screen then loads the root's whole module
// graph before it can start), as the link hook once did from the root.
import { describe, expect, it } from 'vitest';

// Every module of the front end, by its path from src/ ("phone/PhoneApp.tsx").
const SOURCES: Record<string, string> = Object.fromEntries(
  Object.entries(
    import.meta.glob<string>(['/src/**/*.ts', '/src/**/*.tsx', '!/src/**/*.test.ts'], { query: '?raw', import: 'default', eager: true }),
  ).map(([path, text]) => [path.replace(/^\/src\//, ''), text]),
);

/** `spec` imported from `from`, as a path from src/. */
function resolved(from: string, spec: string): string {
  const parts = from.split('/').slice(0, -1);
  for (const piece of spec.split('/')) {
    if (piece === '..') parts.pop();
    else if (piece !== '.') parts.push(piece);
  }
  return parts.join('/');
}

/** Each module's relative imports, static and lazy, type-only ones left out. */
function importGraph(sources: Record<string, string>): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  const pattern = /(?:^|\n)\s*(import|export)\s+(type\s+)?[^'";]*?from\s+['"](\.[^'"]+)['"]|import\(\s*['"](\.[^'"]+)['"]\s*\)/g;
  for (const [file, text] of Object.entries(sources)) {
    const out: string[] = [];
    for (const m of text.matchAll(pattern)) {
      if (m[2]) continue;
      const base = resolved(file, m[3] ?? m[4]);
      const hit = [base, `${base}.ts`, `${base}.tsx`].find((c) => c in sources);
      if (hit) out.push(hit);
    }
    graph.set(file, out);
  }
  return graph;
}

function reaches(graph: Map<string, string[]>, from: string, to: string): string[] | undefined {
  const seen = new Set<string>();
  const walk = (at: string, path: string[]): string[] | undefined => {
    for (const next of graph.get(at) ?? []) {
      if (next === to) return [...path, next];
      if (seen.has(next)) continue;
      seen.add(next);
      const found = walk(next, [...path, next]);
      if (found) return found;
    }
    return undefined;
  };
  return walk(from, [from]);
}

describe('the phone modules', () => {
  const graph = importGraph(SOURCES);
  it.each(['phone/PhoneApp.tsx', 'phone/PhoneShell.tsx', 'phone/screen_routes.tsx'])('lead nowhere back to %s', (root) => {
    expect(graph.has(root)).toBe(true);
    expect(reaches(graph, root, root)).toBeUndefined();
  });
});
