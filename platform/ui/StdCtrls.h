// The standard controls: buttons, labels, edit fields, combo boxes and group boxes.
//
// Texts are GBK at this interface. Ownership and thread as in Controls.h.
#pragma once

#include <memory>

#include "Classes.h"
#include "Controls.h"

class QPushButton;
class QLabel;
class QLineEdit;
class QComboBox;
class QGroupBox;

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* owner);

  AnsiString Caption() const;
  void SetCaption(const AnsiString& caption);
  // When not mrNone, a click first sets the form's ModalResult to it, then runs OnClick.
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int modalResult) { modalResult_ = modalResult; }

  // As a click by the operator: ModalResult, then OnClick.
  void Click();

  TNotifyEvent OnClick;

 private:
  QPushButton* button_;
  int modalResult_ = 0;
};

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* owner);
  AnsiString Caption() const;
  void SetCaption(const AnsiString& caption);

 private:
  QLabel* label_;
};

class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* owner);
  AnsiString Text() const;
  void SetText(const AnsiString& text);
  // 0: the text is shown as typed; otherwise every character is shown as this one.
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char passwordChar);

 private:
  QLineEdit* edit_;
  char passwordChar_ = 0;
};

// An editable drop-down box: a text field with a list whose items complete what is typed.
// Items are kept in the order added; adding never changes the text.
class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TComponent* owner);
  ~TComboBox() override;

  AnsiString Text() const;
  void SetText(const AnsiString& text);
  // The list, as a live view of the widget's items. Its Clear empties the text as well, as
  // resetting the list does on the original platform.
  TStrings& Items();
  // Empties text and list.
  void Clear();

  // Runs just before the list opens, so that it can fill the list.
  TNotifyEvent OnDropDown;

 private:
  class ItemsView;
  QComboBox* combo_;
  std::unique_ptr<ItemsView> items_;
};

// A framed box with a caption that holds other controls; it takes no focus itself.
class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TComponent* owner);
  AnsiString Caption() const;
  void SetCaption(const AnsiString& caption);

 private:
  QGroupBox* box_;
};
