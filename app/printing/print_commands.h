#pragma once
// The printing commands: the print queue (`print_job_submit`,
// `print_job_retry`, `print_jobs_list`), raw printing without the queue
// (`print_raw`), the two printer lists and the report PDF export.
#include "app/command/command_table.h"

namespace kr::app {

void add_printing_commands(CommandTable& table);

}  // namespace kr::app
