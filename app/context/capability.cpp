/*
 * Decides which shell operations a page may call: whatever is not granted is refused.
 * build_permission_table turns the fixed list of names into sorted rows, and check_shell_request
 * takes a call through its row, the caller's origin, its window label and, for a scoped entry, the
 * URL. Window labels and URLs go through the same glob matcher. The table must stay sorted by
 * operation after it is built, since lookups are binary searches.
 */
#include "app/context/capability.h"

#include <algorithm>
#include <array>

#include "db/error.h"

namespace kr::app::context {
namespace {

// The size is part of the type: one name too many does not compile, while one too few leaves an
// empty name that would still become a row. The order is free, as the table is sorted later.
constexpr std::array<std::string_view, 96> kGranted = {
    // app (8)
    "plugin:app|version", "plugin:app|name", "plugin:app|identifier", "plugin:app|bundle_type",
    "plugin:app|supports_multiple_windows", "plugin:app|shell_version", "plugin:app|register_listener",
    "plugin:app|remove_listener",
    // event (4)
    "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
    // image (5)
    "plugin:image|new", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|rgba", "plugin:image|size",
    // menu (22)
    "plugin:menu|new", "plugin:menu|create_default", "plugin:menu|append", "plugin:menu|prepend", "plugin:menu|insert",
    "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|items", "plugin:menu|get", "plugin:menu|popup",
    "plugin:menu|set_as_app_menu", "plugin:menu|set_as_window_menu", "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|text", "plugin:menu|set_text", "plugin:menu|is_enabled",
    "plugin:menu|set_enabled", "plugin:menu|is_checked", "plugin:menu|set_checked", "plugin:menu|set_accelerator",
    "plugin:menu|set_icon",
    // path (8)
    "plugin:path|resolve_directory", "plugin:path|resolve", "plugin:path|normalize", "plugin:path|join",
    "plugin:path|dirname", "plugin:path|extname", "plugin:path|basename", "plugin:path|is_absolute",
    // resources (1)
    "plugin:resources|close",
    // tray (12)
    "plugin:tray|new", "plugin:tray|get_by_id", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_menu", "plugin:tray|set_tooltip", "plugin:tray|set_title", "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir_path", "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_show_menu_on_left_click",
    // web view (5)
    "plugin:webview|get_all_webviews", "plugin:webview|webview_position", "plugin:webview|webview_size",
    "plugin:webview|set_webview_zoom", "plugin:webview|internal_toggle_devtools",
    // window (28): 27 queries and the one change a page may make
    "plugin:window|get_all_windows", "plugin:window|scale_factor", "plugin:window|inner_position",
    "plugin:window|outer_position", "plugin:window|inner_size", "plugin:window|outer_size",
    "plugin:window|is_fullscreen", "plugin:window|is_minimized", "plugin:window|is_maximized",
    "plugin:window|is_focused", "plugin:window|is_decorated", "plugin:window|is_resizable",
    "plugin:window|is_maximizable", "plugin:window|is_minimizable", "plugin:window|is_closable",
    "plugin:window|is_visible", "plugin:window|is_enabled", "plugin:window|is_always_on_top", "plugin:window|title",
    "plugin:window|theme", "plugin:window|current_monitor", "plugin:window|primary_monitor",
    "plugin:window|monitor_from_point", "plugin:window|available_monitors", "plugin:window|cursor_position",
    "plugin:window|activity_name", "plugin:window|scene_identifier", "plugin:window|internal_toggle_maximize",
    // dialog (2)
    "plugin:dialog|open", "plugin:dialog|save",
    // opener (1)
    "plugin:opener|open_url",
};

constexpr std::string_view kOpenUrl = "plugin:opener|open_url";
// Ties the open_url entry to its scope: the entry and the scope must carry the same number, or the
// lookup finds no scope and the call is refused.
constexpr int kOpenUrlScope = 1;

[[noreturn]] void refuse(std::string_view operation) {
  throw Error("Command " + std::string(operation) + " not allowed by ACL");
}

}  // namespace

std::span<const std::string_view> granted_operations() { return kGranted; }

const PermissionRow* PermissionTable::find(std::string_view operation) const {
  // lower_bound gives the first row not less than the name, which may be another operation or the
  // end, hence the equality test after it.
  const auto it = std::lower_bound(rows.begin(), rows.end(), operation,
                                   [](const PermissionRow& r, std::string_view op) { return r.operation < op; });
  return it != rows.end() && it->operation == operation ? &*it : nullptr;
}

const Scope* PermissionTable::scope(int id) const {
  for (const Scope& s : scopes) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

PermissionTable build_permission_table() {
  PermissionTable table;
  for (std::string_view op : kGranted) {
    // "till-*" covers "till-2" and also a bare "till-"; "main" has no star and matches only
    // itself. Pages of a remote origin get no entry.
    PermissionEntry entry{{"main", "till-*"}, {}, ExecutionContext::Local, std::nullopt};
    if (op == kOpenUrl) entry.scope = kOpenUrlScope;
    table.rows.push_back({std::string(op), {std::move(entry)}});
  }
  std::sort(table.rows.begin(), table.rows.end(),
            [](const PermissionRow& a, const PermissionRow& b) { return a.operation < b.operation; });
  // The slash after the host matters: without it the star would also accept a longer host name
  // that merely begins with this one.
  table.scopes.push_back({kOpenUrlScope, {"https://" + std::string(kClickToChatHost) + "/*"}, {}});
  return table;
}

// A star stands for any run of characters, empty or with slashes in it; everything else must match
// exactly, case included, over the whole text.
bool pattern_matches(std::string_view pattern, std::string_view text) {
  // Iterative glob with backtracking to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // The star is tested before the literal comparison, so a "*" in the text cannot use up the
    // pattern's star as an ordinary character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last star take one more character and tries again. For "a*bc" on "abbc", the
      // first "b" fits but "c" then meets "b"; the star takes that first "b" and the rest matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Returns quietly when one entry permits the call and throws otherwise. An entry that does not fit
// is passed over, so a later one may still permit it.
void check_shell_request(const PermissionTable& table, const ShellCaller& caller, std::string_view operation,
                         std::optional<std::string_view> url) {
  const PermissionRow* row = table.find(operation);
  if (row == nullptr) refuse(operation);
  const ExecutionContext origin = caller.local_origin ? ExecutionContext::Local : ExecutionContext::Remote;
  for (const PermissionEntry& entry : row->entries) {
    if (entry.context != origin) continue;
    const bool window_ok = std::any_of(entry.windows.begin(), entry.windows.end(), [&](const std::string& pattern) {
      return pattern_matches(pattern, caller.window_label);
    });
    if (!window_ok) continue;
    // An entry without a scope permits the call whatever the URL.
    if (!entry.scope) return;
    const Scope* scope = table.scope(*entry.scope);
    // A scoped entry needs something to check: a call without a URL, or a scope number the table
    // lacks, gains nothing from it.
    if (scope == nullptr || !url) continue;
    auto matches = [&](const std::string& pattern) { return pattern_matches(pattern, *url); };
    const bool denied = std::any_of(scope->denied_urls.begin(), scope->denied_urls.end(), matches);
    const bool allowed = std::any_of(scope->allowed_urls.begin(), scope->allowed_urls.end(), matches);
    // Within a scope a denied pattern wins over an allowed one, and a URL matching neither list is
    // not permitted.
    if (allowed && !denied) return;
  }
  refuse(operation);
}

}  // namespace kr::app::context
