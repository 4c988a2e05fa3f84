/*
 * Gives every list its joined text, and gives the vector-backed list its bounds-checked reading
 * and appending.
 */
#include "Classes.h"

AnsiString TStrings::Text() const {
  AnsiString text;
  // An empty list gives an empty string; items "a" and "b" give "a\r\nb\r\n".
  for (int i = 0; i < Count(); ++i) {
    text += Strings(i);
    text += "\r\n";
  }
  return text;
}

AnsiString TStringList::Strings(int index) const {
  if (index < 0 || index >= Count())
    throw ERangeError("List index out of bounds (" + IntToStr(index) + ")");
  return items_[static_cast<size_t>(index)];
}

int TStringList::Add(const AnsiString& text) {
  items_.push_back(text);
  return Count() - 1;
}
