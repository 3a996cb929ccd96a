import { describe, expect, it } from 'vitest';
import { daysInMonth, departureAccepted, isoOfInput, leadingBlanks, memberActions, monthStep, proposedDeduction, type TeamMember } from './team_rules';

const member = (over: Partial<TeamMember> & { state?: TeamMember['today']['state'] }): TeamMember => ({
  employeeId: 'e1',
  employeeNumber: 'EMP-1',
  name: 'Ana',
  jobTitle: '',
  photoData: null,
  linkedUserId: null,
  status: 'active',
  employmentStart: '2024-01-01',
  employmentEnd: null,
  trackArrivals: true,
  expectedArrival: '08:30',
  month: { daysPresent: 0, hours: 0, absences: 0, lateCount: 0 },
  ...over,
  today: { state: over.state ?? 'expected', since: null, leftAt: null, hours: 0, lateMinutes: 0, absenceKind: null, absenceNote: null, openEntryId: null },
});

describe('team board rules', () => {
  it.each([
    ['present', true, 'active', ['out']],
    ['expected', true, 'active', ['in', 'absent']],
    ['left', true, 'active', ['in']],
    ['assumed', false, 'active', ['absent']],
    ['absent', true, 'active', []],
    ['off', true, 'upcoming', []],
  ] as const)('a member %s (tracked %s, %s) offers %j', (state, trackArrivals, status, want) =>
    expect(memberActions(member({ state, trackArrivals, status }))).toEqual(want));

  it('proposes one day of salary: 30 000 in February 2024 is 1 034,48', () => {
    expect(daysInMonth('2024-02-10')).toBe(29);
    expect(proposedDeduction(30000, '2024-02-10')).toBe(1034.48);
    expect(proposedDeduction(30000, '2024-03-10')).toBe(967.74);
  });

  it('accepts a departure after the arrival and not in the future', () => {
    const now = new Date('2024-02-20T12:00:00Z');
    expect(departureAccepted('2024-02-20T08:00:00Z', '2024-02-20T08:00:00Z', now)).toBe(false);
    expect(departureAccepted('2024-02-20T08:00:00Z', '2024-02-20T12:00:00.001Z', now)).toBe(false);
    expect(departureAccepted('2024-02-20T08:00:00Z', '2024-02-20T12:00:00Z', now)).toBe(true);
  });

  it('reads datetime fields and walks months', () => {
    expect(isoOfInput('')).toBeUndefined();
    expect(isoOfInput('2024-02-20T09:00')).toMatch(/^2024-02-2\dT\d\d:00:00\.000Z$/);
    expect(monthStep('2024-01', -1)).toBe('2023-12');
    expect(monthStep('2024-12', 1)).toBe('2025-01');
    expect(leadingBlanks('2024-02-01')).toBe(3); // a Thursday
    expect(leadingBlanks('2024-04-01')).toBe(0); // a Monday
  });
});
