// The end of the hourglass of a running backup or restore.
//
// Thread: the GUI thread only.
#pragma once

#include "Forms.h"

// Sets the screen cursor to crDefault when it goes, whichever way the operation leaves; the
// cursor shown before the operation is not brought back.
class DefaultCursorOnExit {
 public:
  DefaultCursorOnExit() = default;
  ~DefaultCursorOnExit() { Screen->SetCursor(crDefault); }
  DefaultCursorOnExit(const DefaultCursorOnExit&) = delete;
  DefaultCursorOnExit& operator=(const DefaultCursorOnExit&) = delete;
};
