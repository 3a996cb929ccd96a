#pragma once
// The shell operations a page may ask for directly ("plugin:" + facility +
// "|" + operation), from which windows and origins. Fixed at build time; the
// application's own commands are not governed by it (each checks its caller).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::app::context {

enum class ExecutionContext { Local, Remote };

struct PermissionEntry {
  std::vector<std::string> windows;   // label patterns, "*" = any run of characters
  std::vector<std::string> webviews;  // web-view label patterns (none: pages go by their window)
  ExecutionContext context = ExecutionContext::Local;
  std::optional<int> scope;  // id of the scope that further limits the request
};

struct PermissionRow {
  std::string operation;  // full name, e.g. "plugin:window|inner_size"
  std::vector<PermissionEntry> entries;
};

struct Scope {
  int id = 0;
  std::vector<std::string> allowed_urls;  // patterns on the requested address
  std::vector<std::string> denied_urls;
};

struct PermissionTable {
  std::vector<PermissionRow> rows;  // sorted by operation
  std::vector<Scope> scopes;
  const PermissionRow* find(std::string_view operation) const;
  const Scope* scope(int id) const;
};

// Host of the click-to-chat service whose https addresses the opener may open.
inline constexpr std::string_view kClickToChatHost = "wa.me";

// The 96 granted operations, in facility order.
std::span<const std::string_view> granted_operations();

// The resolved table: every granted operation for the windows "main" and
// "till-*" on the local origin; scope 1 on "plugin:opener|open_url".
PermissionTable build_permission_table();

// "*" matches any run of characters (including none); everything else
// matches itself, byte for byte.
bool pattern_matches(std::string_view pattern, std::string_view text);

// Who is asking, as the shell knows it.
struct ShellCaller {
  std::string window_label;
  bool local_origin = false;
};

// Decides a page's request for the shell operation `operation`. `url` is the
// requested address for "plugin:opener|open_url" (ignored otherwise).
// Throws kr::Error("Command " + operation + " not allowed by ACL") when no
// entry grants it; an open_url outside its scope is refused with
// "Command plugin:opener|open_url not allowed by ACL" as well (nothing opens).
void check_shell_request(const PermissionTable& table, const ShellCaller& caller, std::string_view operation,
                         std::optional<std::string_view> url = std::nullopt);

// Whether a request name addresses the shell rather than the command layer.
inline bool is_shell_operation(std::string_view name) { return name.starts_with("plugin:"); }

}  // namespace kr::app::context
