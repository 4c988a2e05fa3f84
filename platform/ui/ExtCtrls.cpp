/*
 * Shows a picture through a QLabel that is the control's widget; loading replaces the label's
 * pixmap, and stretching is left to the label's scaled-contents mode.
 */
#include "ExtCtrls.h"

#include <QLabel>
#include <QPixmap>

#include "UiText.h"

TImage::TImage(TComponent* owner) : TControl(owner, new QLabel) {
  label_ = static_cast<QLabel*>(Widget());
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TImage::LoadPicture(const AnsiString& path) {
  QPixmap picture;
  // A failed load leaves the previous picture shown.
  if (!picture.load(ToQString(path)))
    throw EInOutError("Cannot load the picture " + path);
  label_->setPixmap(picture);
}

int TImage::PictureWidth() const {
  return label_->pixmap().width();
}
int TImage::PictureHeight() const {
  return label_->pixmap().height();
}

void TImage::SetStretch(bool stretch) {
  stretch_ = stretch;
  label_->setScaledContents(stretch);
}
