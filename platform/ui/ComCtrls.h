// The progress bar. Ownership and thread as in Controls.h.
#pragma once

#include "Controls.h"

class QProgressBar;

// Range 0 to 100; shows no text. It takes no focus.
class TProgressBar : public TWinControl {
 public:
  explicit TProgressBar(TComponent* owner);
  int Min() const;
  int Max() const;
  // A position outside the range is held at its nearest end, so above Max the bar is full.
  int Position() const;
  void SetPosition(int position);

 private:
  QProgressBar* bar_;
};
