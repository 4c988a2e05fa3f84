#include "ComCtrls.h"

#include <QProgressBar>
#include <algorithm>

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner, new QProgressBar) {
  bar_ = static_cast<QProgressBar*>(Widget());
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  SetTabStop(false);
}

int TProgressBar::Min() const {
  return bar_->minimum();
}
int TProgressBar::Max() const {
  return bar_->maximum();
}
int TProgressBar::Position() const {
  return bar_->value();
}

void TProgressBar::SetPosition(int position) {
  // QProgressBar ignores a value outside its range; the bar here holds it at the nearest end.
  bar_->setValue(std::clamp(position, bar_->minimum(), bar_->maximum()));
}
