#pragma once
// The command rows of the catalogue: products, their price journal and
// product families, the recycle bin.
namespace kr::app {
class CommandTable;
void add_catalog_commands(CommandTable& table);
// Rows of the recycle bin (delete, bulk delete, list, restore, purge).
void add_recycle_bin_commands(CommandTable& table);
// Rows of brands and aisles (list, save, merge).
void add_catalog_reference_commands(CommandTable& table);
// The change cursor and the products changed after it.
void add_catalogue_cursor_commands(CommandTable& table);
// Price lists (list, save, archive).
void add_price_list_commands(CommandTable& table);
// The bulk import of products.
void add_product_import_commands(CommandTable& table);
// The variant matrix.
void add_variant_matrix_commands(CommandTable& table);
}  // namespace kr::app
