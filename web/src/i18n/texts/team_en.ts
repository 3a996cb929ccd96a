// English texts of the team screen.
import type { TeamKey } from './keys';

export const teamEn: Record<TeamKey, string> = {
  'team.staff': 'Staff',
  'team.staffEmpty': 'No employee yet',
  'team.accounts': 'Access only, without a pay file',
  'team.addAccess': 'Add an access',
  'team.role.manager': 'Manager',
  'team.role.cashier': 'Cashier',
  'team.archivedBadge': 'Archived',
  'team.archive': 'Archive',
  'team.restore': 'Restore',
  'team.archived': 'Profile archived',
  'team.restored': 'Profile restored',
  'team.created': 'Profile created',
  'team.saveFailed': 'Save refused',
  'team.form.new': 'New profile',
  'team.form.name': 'Name',
  'team.form.role': 'Role',
  'team.form.key': 'Unique access code',
  'team.form.save': 'Save',
  'team.form.requiredTitle': 'Required fields',
  'team.form.required': 'Name and access key are required.',
  'team.form.shortKey': 'The access key must hold at least 4 characters.',
};
