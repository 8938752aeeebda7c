// platform.h: the services of the window system this build was made for.
#pragma once

#include <memory>

#include "towari/display_instance.h"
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

}  // namespace towari
