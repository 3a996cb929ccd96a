#include "app/command/command_table.h"

#include "app/auth/auth_commands.h"
#include "app/backup/backup_commands.h"
#include "app/catalog/catalog_commands.h"
#include "app/cash/cash_operation_commands.h"
#include "app/cash/cash_session_commands.h"
#include "app/contacts/contact_commands.h"
#include "app/devices/device_commands.h"
#include "app/documents/document_commands.h"
#include "app/expenses/expense_commands.h"
#include "app/info/shell_commands.h"
#include "app/ledger/ledger_commands.h"
#include "app/legacy/legacy_history_command.h"
#include "app/tills/register_commands.h"
#include "app/update/update_commands.h"
#include "app/manage/db_commands.h"
#include "app/phone/linked_staff_commands.h"
#include "app/phone/mirror_commands.h"
#include "app/phone/phone_commands.h"
#include "app/phone_native/native_commands.h"
#include "app/shop/shop_commands.h"
#include "app/printing/print_commands.h"
#include "app/purchase_orders/purchase_order_commands.h"
#include "app/purchases/purchase_commands.h"
#include "app/purchases/purchase_record_commands.h"
#include "app/purchases/supplier_account_commands.h"
#include "app/sales/sales_commands.h"
#include "app/staff/payroll_commands.h"
#include "app/staff/staff_commands.h"
#include "app/stock/stock_commands.h"

namespace kr::app {

CommandTable build_command_table() {
  CommandTable table;
  // One line per area; each area's rows live with its bodies.
  add_shell_commands(table);
  add_auth_commands(table);
  add_backup_commands(table);
  legacy::add_legacy_history_commands(table);
  tills::add_registers_commands(table);
  add_database_commands(table);
  add_stock_commands(table);
  add_catalog_commands(table);
  add_cash_session_commands(table);
  add_cash_operation_commands(table);
  add_sales_commands(table);
  add_printing_commands(table);
  add_device_commands(table);
  add_phone_commands(table);
  add_mirror_commands(table);
  add_linked_staff_commands(table);
  add_phone_native_commands(table);
  add_shop_commands(table);
  add_purchase_commands(table);
  add_purchase_order_commands(table);
  add_contact_commands(table);
  add_staff_commands(table);
  add_payroll_period_commands(table);
  add_purchase_read_commands(table);
  add_purchase_correction_commands(table);
  add_purchase_attachment_commands(table);
  add_supplier_account_commands(table);
  add_document_commands(table);
  add_update_commands(table);
  add_expense_commands(table);
  add_recurring_charge_commands(table);
  add_notification_commands(table);
  add_ledger_commands(table);
  add_bank_commands(table);
  add_vat_commands(table);
  add_period_commands(table);
  return table;
}

}  // namespace kr::app
