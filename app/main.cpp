// Entry point of the program: plugs the parts built elsewhere into the
// process entry. Parts not in this build leave their seam empty.
#include <string>
#include <vector>

#include "app/entry/process.h"

#if __has_include("app/assets/assets.h")
#include "app/assets/assets.h"
#define KR_HAVE_ASSETS 1
#endif
#if __has_include("app/shell/desktop.h")
#include "app/shell/desktop.h"
#define KR_HAVE_DESKTOP 1
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  kr::app::entry::ProcessSeams seams;
#ifdef KR_HAVE_ASSETS
  seams.assets = [](std::string_view path) {
    auto asset = kr::app::assets::lookup(path);
    return kr::app::bridge::ServedAsset{std::move(asset.bytes), std::move(asset.mime)};
  };
#endif
#ifdef KR_HAVE_DESKTOP
  seams.display_available = [] { return kr::app::shell::display_available(); };
  seams.run_desktop = [](kr::app::Invoker& invoker, kr::app::EventBus& events, const std::string& hint) {
    return kr::app::shell::run_desktop(invoker, events, hint);
  };
  seams.bring_main_window_forward = [] { kr::app::shell::bring_main_window_forward(); };
#endif
  return kr::app::entry::run_process(args, seams);
}
