// The picture control. Ownership and thread as in Controls.h.
#pragma once

#include "Controls.h"

class QLabel;

class TImage : public TControl {
 public:
  explicit TImage(TComponent* owner);
  // Loads a picture from a file or a Qt resource path (":/..."). Raises EInOutError when it
  // cannot be read as a picture.
  void LoadPicture(const AnsiString& path);
  // The picture's own size; 0 x 0 without one.
  int PictureWidth() const;
  int PictureHeight() const;
  // Stretched: the picture fills the control; otherwise it stands at its own size at the
  // top-left corner.
  void SetStretch(bool stretch);
  bool Stretch() const { return stretch_; }

 private:
  QLabel* label_;
  bool stretch_ = false;
};
