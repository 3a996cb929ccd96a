#include "app/sales/sales_read_commands.h"

namespace kr::app {

void add_sales_read_commands(CommandTable&) {}

}  // namespace kr::app
