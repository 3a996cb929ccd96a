// Fault rows of the shell.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

[[maybe_unused]] const bool registered = register_fault_area({
    "shell",
    {},
    {
     "app_get_info",
     "app_get_paths",
     "app_update_check",
     "app_update_install",  // replaces the program's folder, not the database
     "file_path_check",  // reads the file system, not the database
     "save_export_bytes",  // writes the chosen file, not the database
     "save_export_file",  // writes the chosen file, not the database
    },
    {},
});

}  // namespace
}  // namespace kr::test
