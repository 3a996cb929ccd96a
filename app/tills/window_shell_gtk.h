#pragma once
// The tills' window operations on the desktop window (GTK 3). Requests are
// carried to the window loop's thread and waited for; a caller that is that
// thread runs them inline. Without a running window loop every request
// fails with "no display". Sizes and positions are converted between GTK's
// logical pixels and physical pixels with the window's scale factor.
//
// Placement needs GDK's X11 backend (XWayland included): on native Wayland
// position queries and moves fail, and positions_available() is false.
#include <memory>

#include "app/tills/window_shell.h"

namespace kr::app::tills {

// Make it on the thread that will run the window loop (the main thread).
std::shared_ptr<WindowShell> make_gtk_window_shell();

}  // namespace kr::app::tills
