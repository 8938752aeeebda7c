// platform.h: the services of the window system this build was made for.
#pragma once

#include <memory>

#include "towari/display_instance.h"
#include "towari/global_keys.h"
#include "towari/sysinfo.h"
#include "towari/text_store.h"
#include "towari/window_services.h"

namespace towari {

// The window services of this build's backend, connected to the user's
// display; a do-nothing stand-in when there is no backend or no display.
std::unique_ptr<WindowServices> CreateWindowServices();

// Who runs on the user's display, as the display itself knows it; nullptr
// when this build has no such display or cannot reach it.
std::unique_ptr<DisplayInstance> CreateDisplayInstance();

// An empty text store that loads and decodes files.
std::unique_ptr<TextStore> CreateTextStore();

// Keys that work while another program has the focus: hot keys on Windows,
// the desktop portal's shortcuts in a Wayland session (X grabs there see
// only XWayland's windows), passive grabs on X11; elsewhere keys that are
// never available and say so. Made on the user-interface thread, after the
// application object.
std::unique_ptr<GlobalKeys> CreateGlobalKeys();

// The system's registry; an empty one on platforms without.
std::unique_ptr<Registry> CreateRegistry();

// Whether the desktop is a Wayland session, where other programs' windows
// are reachable only as XWayland's.
bool WaylandSession();

// Whether the window system's display can be reached; true where this build
// has no display to ask (on Windows). A connection is tried and let go.
bool DisplayOpens();

}  // namespace towari
