import { describe, expect, it } from 'vitest';
import { CommandUnavailable, convertMissingCommand, missingCommandName, unavailableTextKey } from './missing_command';

describe('missing commands', () => {
  it.each([
    ['Command get_contacts not found', 'get_contacts'],
    ['  Command notifications_list not found ', 'notifications_list'],
    ['Command get_contacts not allowed by ACL', undefined],
    ['Produit introuvable: Command x not found', undefined],
    ['kr:sale.not-found', undefined],
  ])('%j names %s', (text, name) => {
    expect(missingCommandName(text)).toBe(name);
  });

  it.each([
    ['get_contacts', 'unavailable.contacts'],
    ['upsert_contact', 'unavailable.contacts'],
    ['notification_mark_read', 'unavailable.notifications'],
    ['purchases_list', 'unavailable.purchases'],
    ['treasury_summary_get', 'unavailable.cash'],
    ['reports_sales_figures', 'unavailable.reports'],
    ['repairs_list', 'unavailable.repairs'],
    ['sales_list', 'unavailable.sales'],
    ['scale_sync_plu', 'unavailable.scales'],
    ['serial_device_diagnose', 'unavailable.devices'],
    ['team_overview', 'unavailable.team'],
    ['pay_month_open', 'unavailable.team'],
    ['shop_link_status', 'unavailable.shop'],
    ['list_usb_printers', 'unavailable.devices'],
    ['labels_print', 'unavailable.generic'],
  ])('%s belongs to %s', (command, key) => {
    expect(unavailableTextKey(command)).toBe(key);
  });

  it('replaces the core text by the translated sentence, and leaves other failures alone', () => {
    const fr = convertMissingCommand(new Error('Command get_contacts not found'), 'fr');
    expect(fr).toBeInstanceOf(CommandUnavailable);
    expect((fr as Error).message).toBe('Les clients ne sont pas encore disponibles dans cette version.');
    expect((convertMissingCommand('Command get_contacts not found', 'ar') as Error).message).toBe(
      'العملاء غير متاحين بعد في هذا الإصدار.',
    );
    const other = new Error('Stock insuffisant');
    expect(convertMissingCommand(other, 'fr')).toBe(other);
  });
});
