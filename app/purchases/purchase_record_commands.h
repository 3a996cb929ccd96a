#pragma once
// The command rows that read posted purchases and what hangs on them
// (lists, versions, returns, payments, variants), correct a purchase, make
// a variant from the purchase screen, and file supplier documents with a
// purchase.
namespace kr::app {
class CommandTable;
void add_purchase_read_commands(CommandTable& table);
void add_purchase_correction_commands(CommandTable& table);
void add_purchase_attachment_commands(CommandTable& table);
}  // namespace kr::app
