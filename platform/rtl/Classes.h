// A list of 8-bit strings, as the components and the database layer exchange them.
//
// TStrings is the interface: a query's SQL lines, a combo box's items (a live view onto the
// widget) and plain lists all look alike to the code that fills them.
// Thread: not thread-safe; used on the thread that owns the object.
#pragma once

#include <vector>

#include "SysUtils.h"

class TStrings {
 public:
  virtual ~TStrings() = default;
  virtual int Count() const = 0;
  // index counts from 0; an index outside 0..Count()-1 raises ERangeError.
  virtual AnsiString Strings(int index) const = 0;
  // Appends at the end and returns the new item's index.
  virtual int Add(const AnsiString& text) = 0;
  virtual void Clear() = 0;
  // Every item followed by a line break (CR LF), joined: the form a query sends as its text.
  AnsiString Text() const;
};

class TStringList final : public TStrings {
 public:
  int Count() const override { return static_cast<int>(items_.size()); }
  AnsiString Strings(int index) const override;
  int Add(const AnsiString& text) override;
  void Clear() override { items_.clear(); }

 private:
  std::vector<AnsiString> items_;
};
