// control_centre.h: where the app tests click a control of the main window.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "layout.h"

namespace towari {

// Centre of a control of the main window, in its client coordinates.
inline std::pair<int, int> Centre(const char* name) {
  using shell::ControlSpec;
  using shell::Px;
  int dx = 0, dy = 0;
  for (const ControlSpec& c : shell::kForm1Controls) {
    if (std::string(c.name) == "Frame1") dx = Px(c.left), dy = Px(c.top);
  }
  for (const ControlSpec& c : shell::kForm1Controls) {
    if (std::string(c.name) != name) continue;
    int x = Px(c.left) + Px(c.width) / 2, y = Px(c.top) + Px(c.height) / 2;
    if (c.parent) x += dx, y += dy;
    return {x, y};
  }
  ADD_FAILURE() << "no control " << name;
  return {0, 0};
}

}  // namespace towari
