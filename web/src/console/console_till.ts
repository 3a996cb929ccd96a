// The console till's command line: "/" and a word list the till's commands
// whose name starts with it (each only when its action is allowed); the
// rest of the line is the command's argument.
import { allowed, TILL_ACTIONS, type ActionKey } from '../till/actions';
import type { Permissions } from '../shell/permissions';

export interface TillCommand {
  name: string;
  action: ActionKey;
}

export const TILL_COMMANDS: readonly TillCommand[] = [
  { name: 'remise', action: 'action.discount' },
  { name: 'prix', action: 'action.prixLibre' },
  { name: 'quantite', action: 'action.quantity' },
  { name: 'client', action: 'action.client' },
  { name: 'versement', action: 'action.deposit' },
  { name: 'tiroir', action: 'action.drawer' },
  { name: 'tickets', action: 'action.salesHistory' },
  { name: 'tresorerie', action: 'action.treasury' },
  { name: 'paniers', action: 'action.mergeCarts' },
  { name: 'etiquette', action: 'action.printLabel' },
  { name: 'retour', action: 'action.return' },
  { name: 'annuler', action: 'action.void' },
  { name: 'verrou', action: 'action.lock' },
];

/** The commands a line lists, and its argument; null when the line is no command. */
export function readCommandLine(line: string, permissions: Permissions): { commands: TillCommand[]; argument: string } | null {
  if (!line.startsWith('/')) return null;
  const [word, ...rest] = line.slice(1).split(/\s+/);
  const w = word.toLocaleLowerCase();
  const commands = TILL_COMMANDS.filter((c) => c.name.startsWith(w)).filter((c) => {
    const action = TILL_ACTIONS.find((a) => a.key === c.action);
    return !!action && allowed(action, permissions);
  });
  return { commands, argument: rest.join(' ').trim() };
}

/** "hh"h"mm" of a duration in milliseconds. */
export function sessionLength(ms: number): string {
  const minutes = Math.max(0, Math.floor(ms / 60_000));
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(Math.floor(minutes / 60))}h${two(minutes % 60)}`;
}

/** An opening float as typed: digits with at most two decimals after "," or "."; never negative. */
export function readFloatText(text: string): { ok: number } | { error: 'negative' | 'unreadable' } {
  const t = text.trim().replace(/\s+/g, '');
  if (/^-/.test(t) && /^-\d+([.,]\d{1,2})?$/.test(t)) return { error: 'negative' };
  if (!/^\d+([.,]\d{1,2})?$/.test(t)) return { error: 'unreadable' };
  return { ok: Number(t.replace(',', '.')) };
}
