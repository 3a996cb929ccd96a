// Whether a promotion, bundle or campaign is in force at a given moment:
// active, between its optional start and end, and inside its repeat window
// of weekdays and hours (a window may cross midnight).
import type { BundleRule, Campaign, Promotion, RepeatWindow, SalesRules } from './types';

/** Minutes after midnight of "H:MM" or "HH:MM", or null when unreadable. */
export function readClockTime(text: string | null | undefined): number | null {
  if (typeof text !== 'string') return null;
  const m = /^(\d{1,2}):(\d{2})$/.exec(text.trim());
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  if (h > 23 || min > 59) return null;
  return h * 60 + min;
}

function dayAllowed(weekdays: readonly number[] | null | undefined, day: number): boolean {
  return !weekdays || weekdays.length === 0 || weekdays.includes(day);
}

/**
 * The repeat window at `now` (local time). Equal or unreadable times mean
 * all day. A window that crosses midnight holds from its start on an allowed
 * day and before its end on the day after an allowed day.
 */
export function windowAllows(window: RepeatWindow, now: Date): boolean {
  const day = now.getDay();
  const from = readClockTime(window.timeFrom);
  const to = readClockTime(window.timeTo);
  if (from === null || to === null || from === to) return dayAllowed(window.weekdays, day);
  const minute = now.getHours() * 60 + now.getMinutes();
  if (from < to) return dayAllowed(window.weekdays, day) && minute >= from && minute < to;
  const previous = (day + 6) % 7;
  return (dayAllowed(window.weekdays, day) && minute >= from) || (dayAllowed(window.weekdays, previous) && minute < to);
}

/** A local date-time; a bare date is the start of that day, or its end for an end bound. */
function readMoment(text: string | null | undefined, endOfDay: boolean): number | null {
  if (typeof text !== 'string' || text.trim() === '') return null;
  const t = text.trim();
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(t);
  if (day) {
    const d = new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3]));
    if (endOfDay) d.setHours(23, 59, 59, 999);
    return d.getTime();
  }
  const ms = new Date(t).getTime();
  return Number.isFinite(ms) ? ms : null;
}

interface Dated extends RepeatWindow {
  active: boolean;
  startsAt?: string | null;
  endsAt?: string | null;
}

/** Active, within its dates (each optional) and its repeat window. */
export function datedRuleInForce(rule: Dated, now: Date): boolean {
  if (!rule.active) return false;
  const t = now.getTime();
  const start = readMoment(rule.startsAt, false);
  if (start !== null && t < start) return false;
  const end = readMoment(rule.endsAt, true);
  if (end !== null && t > end) return false;
  return windowAllows(rule, now);
}

/** A rule of a campaign holds only while its campaign exists, is not archived and holds too. */
export function ruleInForce(
  rule: Promotion | BundleRule,
  now: Date,
  campaigns: ReadonlyMap<string, Campaign>,
): boolean {
  if (!datedRuleInForce(rule, now)) return false;
  if (!rule.campaignId) return true;
  const campaign = campaigns.get(rule.campaignId);
  return !!campaign && !campaign.archived && datedRuleInForce(campaign, now);
}

/** The rules in force at one moment, and a key that changes when that set changes. */
export interface RulesInForce {
  promotions: Promotion[];
  bundles: BundleRule[];
  campaigns: ReadonlyMap<string, Campaign>;
  key: string;
}

export function rulesInForce(rules: SalesRules, now: Date): RulesInForce {
  const campaigns = new Map(rules.campaigns.map((c) => [c.id, c] as const));
  const promotions = rules.promotions.filter((p) => ruleInForce(p, now, campaigns));
  const bundles = rules.bundles.filter((b) => ruleInForce(b, now, campaigns));
  const key = [...promotions.map((p) => `p:${p.id}`), ...bundles.map((b) => `b:${b.id}`)].sort().join('|');
  return { promotions, bundles, campaigns, key };
}

/** The priority of a rule's campaign, 0 without one. */
export function campaignPriority(rule: { campaignId?: string | null }, campaigns: ReadonlyMap<string, Campaign>): number {
  if (!rule.campaignId) return 0;
  const p = Number(campaigns.get(rule.campaignId)?.priority);
  return Number.isFinite(p) ? p : 0;
}
