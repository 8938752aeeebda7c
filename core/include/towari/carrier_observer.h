// carrier_observer.h: told which window carries a line in place of its own
// title, so that someone outside the process could put the title back.
#pragma once

#include <string>

#include "towari/window_services.h"

namespace towari {

class CarrierObserver {
 public:
  virtual ~CarrierObserver() = default;
  // `window` carries our line. Told before each write into it: the ledger
  // holds the program's newest title values and our latest writes, the one
  // about to be made included.
  virtual void Carrying(WindowHandle window, const TitleLedger& ledger) = 0;
  // It has its own title back, or has gone.
  virtual void Released(WindowHandle window) = 0;
};

}  // namespace towari
