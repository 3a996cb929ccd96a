/*
 * Registers the "shell" commands in the table, each with its name, its reply writer, a lambda
 * doing the work and the descriptors of its arguments. The descriptors stand in the order of the
 * lambda's parameters, so both lists change together. The lambdas only join functions defined
 * elsewhere, and all of them run as `Mode::Sync`.
 */
#include "app/info/shell_commands.h"

#include "app/command/command_table.h"
#include "app/info/app_info.h"
#include "app/info/save_export.h"
#include "app/info/typed_path.h"

namespace kr::app {

void add_shell_commands(CommandTable& table) {
  table.add("app_get_info", "shell", Mode::Sync, reply_app_info, [](App&) { return app_info(); }, arg::app);
  table.add("app_get_paths", "shell", Mode::Sync, reply_app_paths, [](App&) { return app_paths(); }, arg::app);
  table.add(
      "save_export_file", "shell", Mode::Sync, reply_string,
      [](App& app, const std::string& path, const std::string& contents) {
        refuse_the_shops_database(app, path);
        return save_export(path, contents);
      },
      arg::app, arg::Text{"path"}, arg::Text{"contents"});
  table.add(
      "save_export_bytes", "shell", Mode::Sync, reply_string,
      [](App& app, const std::string& path, const std::vector<std::uint8_t>& contents) {
        refuse_the_shops_database(app, path);
        // The view borrows the vector's bytes, which outlive the call; the explicit size keeps
        // zero bytes inside the content.
        return save_export(path, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
      },
      arg::app, arg::Text{"path"}, arg::ByteList{"contents"});
  // A path typed where no file dialog exists, checked for its use before
  // anything is read or written there.
  table.add(
      "file_path_check", "shell", Mode::Sync, reply_string,
      [](const std::string& path, const std::string& use) { return check_typed_path(path, read_path_use(use)); },
      arg::Text{"path"}, arg::Text{"use"});
}

}  // namespace kr::app
