import { afterEach, describe, expect, it, vi } from 'vitest';
import { AUTH_REQUIRED, callCore, clearRuntimeAuthToken, setBridgeRuntime, tokenRule } from '../data/commands';

// Every write of the purchases and contacts screens carries the window's
// session; the lists they load go without.
const WITH_SESSION = [
  'purchase_draft_save',
  'purchase_draft_delete',
  'purchase_create',
  'purchase_update',
  'purchase_return_create',
  'supplier_payment_create',
  'supplier_payment_allocate',
  'supplier_credit_apply',
  'purchase_attachment_add',
  'purchase_order_save',
  'purchase_order_transition',
  'supplier_catalog_save',
  'supplier_catalog_archive',
  'upsert_contact',
  'delete_contact',
  'archived_contact_restore',
  'contacts_settle_credit',
  'contacts_pay_out_credit',
  // Reads of money and of people's details.
  'purchases_list',
  'get_contacts',
  'supplier_payments_list',
  'purchase_drafts_list',
  'purchase_orders_list',
  'purchase_returns_list',
  'reorder_suggestions_list',
  'supplier_catalog_list',
];

describe('session token of the purchases and contacts calls', () => {
  afterEach(() => {
    setBridgeRuntime(false);
    vi.unstubAllGlobals();
  });

  it.each(WITH_SESSION)('%s needs the session', (name) => expect(tokenRule(name)).toBe('required'));

  it('without a session a write fails with "Authentification requise" and nothing is sent', async () => {
    setBridgeRuntime(true);
    clearRuntimeAuthToken();
    const sent = vi.fn();
    vi.stubGlobal('fetch', sent);
    await expect(callCore('purchase_create', { items: [] })).rejects.toThrow(AUTH_REQUIRED);
    await expect(callCore('contacts_settle_credit', { contactId: 'c', amount: 1 })).rejects.toThrow(AUTH_REQUIRED);
    expect(sent).not.toHaveBeenCalled();
  });
});
