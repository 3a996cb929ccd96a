#pragma once
// The read-only description of the application handed to the desktop shell
// at start-up: identity, the one declared window, where the front end comes
// from, the window icon, the updater's settings, the package information,
// the shell permission table and the embedded front-end files. Every value is
// fixed at build time; nothing is read from a file.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/assets/front_end_files.h"
#include "app/context/capability.h"

namespace kr::app::context {

inline constexpr const char* kProductName = "Kavrelo";
inline constexpr const char* kIdentifier = "com.kavrelo.pos";
inline constexpr const char* kDevelopmentUrl = "http://localhost:8085/";
inline constexpr const char* kBuiltFrontEnd = "../dist";

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string text() const;
  friend bool operator==(const Version&, const Version&) = default;
};

// "MAJOR.MINOR.PATCH" with no pre-release or build part and no leading
// zeros; throws kr::Error("invalid version: <text>") otherwise.
Version parse_version(std::string_view text);

struct PackageInfo {
  std::string name;
  Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The window entry the shell opens at start-up; till windows are copies of
// it with their own label and title. Sizes are logical pixels. An unset
// optional means "the shell's default".
struct WindowConfig {
  std::string label = "main";
  bool create_at_start = true;
  std::string page = "index.html";
  std::string title = "Kavrelo";
  double width = 1440, height = 900;
  double min_width = 800, min_height = 500;
  std::optional<double> max_width, max_height;
  std::optional<double> x, y;  // none: the system places the window
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool visible = true;
  bool focus = true, focusable = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;
  bool incognito = false;         // web storage is kept between runs
  bool use_https_scheme = false;  // the plain http form of the local origin
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  std::optional<bool> devtools;  // not set: the shell decides (off in release builds)
  bool javascript_enabled = true;
  bool autofill = true;
  bool link_previews = true;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;        // Base64 of a two-line minisign public-key file
  std::string install_mode;  // "passive"
  // The settings as the updater takes them: {"endpoints":[...],"pubkey":...,"windows":{"installMode":...}}
  std::string json() const;
};

struct WindowIcon {
  static constexpr int kSize = 32;
  std::array<std::uint8_t, kSize * kSize * 4> rgba{};  // row by row, red, green, blue, alpha
};

struct AppContext {
  std::string product_name;
  Version version;
  std::string identifier;
  std::string development_url;
  std::string built_front_end;
  std::vector<WindowConfig> windows;  // exactly one: "main"
  WindowIcon icon;
  UpdaterSettings updater;
  PackageInfo package;
  PermissionTable permissions;
  assets::FrontEndFiles front_end;

  // The entry labelled "main", or nullptr.
  const WindowConfig* main_window() const;
};

// Builds the context around the embedded front-end files. No side effects.
AppContext generate_context(assets::FrontEndFiles front_end);

// The application icon drawn at 32x32 (the square, orange, rounded mark).
WindowIcon make_window_icon();

}  // namespace kr::app::context
