// The person's answer to the guide's welcome, kept with the account's own
// preferences: a list of the store profiles whose welcome was answered.
export const GUIDE_PREF_SCOPE = 'guide';
export const WELCOMED_PREF = 'welcomed';

export function welcomedIn(stored: unknown, profileId: string): boolean {
  return Array.isArray(stored) && stored.includes(profileId);
}

export function withWelcomed(stored: unknown, profileId: string): string[] {
  const list = Array.isArray(stored) ? stored.filter((p): p is string => typeof p === 'string') : [];
  return list.includes(profileId) ? list : [...list, profileId];
}
