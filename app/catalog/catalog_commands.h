#pragma once
// The command rows of the catalogue: products, their price journal and
// product families.
namespace kr::app {
class CommandTable;
void add_catalog_commands(CommandTable& table);
}  // namespace kr::app
