// The widget boundary: the program's 8-bit GBK text to Qt's UTF-16 text and back.
// Internal to the user-interface layer and its tests.
#pragma once

#include <QString>

#include "CodePage.h"

inline QString ToQString(const AnsiString& text) {
  return QString::fromStdU16String(AnsiToWide(text));
}

inline AnsiString FromQString(const QString& text) {
  return WideToAnsi(text.toStdU16String());
}

// The widget property that carries a password field's character for the style to draw.
inline constexpr char kPasswordCharProperty[] = "corvanPasswordChar";
