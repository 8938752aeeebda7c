// carrier_observer.h: told which window carries a line in place of its own
// title, so that someone outside the process could put the title back.
#pragma once

#include <string>

#include "towari/window_services.h"

namespace towari {

class CarrierObserver {
 public:
  virtual ~CarrierObserver() = default;
  // `window` now carries lines; `own` is its title to give back.
  virtual void Carrying(WindowHandle window, const SavedTitle& own) = 0;
  // `line` was just written into it.
  virtual void Wrote(WindowHandle window, const std::string& line) = 0;
  // It has its own title back, or has gone.
  virtual void Released(WindowHandle window) = 0;
};

}  // namespace towari
