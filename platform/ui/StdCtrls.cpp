/*
 * Wraps Qt widgets as the program's standard controls: each constructor hands a new widget to its
 * base class, then keeps a typed pointer to it taken back from Widget(). Every text going into or
 * out of a widget passes through ToQString and FromQString, so callers only ever see AnsiString. A
 * button click, whether by the operator or through Click, runs one handler that first passes the
 * modal result to the nearest enclosing form and then dispatches OnClick. The combo box's item
 * list is a TStrings view that reads and writes the widget directly and holds no copy.
 */
#include "StdCtrls.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Forms.h"
#include "UiText.h"

namespace {

// Walks up from the control itself through Parent() and returns the first TForm found, or nullptr
// when no ancestor is a form, so a button outside any form changes no modal result.
TForm* ParentForm(TControl* control) {
  for (TControl* c = control; c; c = c->Parent()) {
    if (auto* form = dynamic_cast<TForm*>(c))
      return form;
  }
  return nullptr;
}

// A combo box that tells its owner before its list opens.
class DropDownComboBox final : public QComboBox {
 public:
  explicit DropDownComboBox(std::function<void()> beforeDropDown)
      : beforeDropDown_(std::move(beforeDropDown)) {}

  // The owner's callback runs before Qt builds the popup, so items it adds are already in the list
  // the operator sees.
  void showPopup() override {
    beforeDropDown_();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> beforeDropDown_;
};

}  // namespace

// ---- TButton -------------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TWinControl(owner, new QPushButton) {
  button_ = static_cast<QPushButton*>(Widget());
  // An auto-default button becomes the dialog's default whenever it takes focus; turning that off
  // keeps Enter from clicking whichever button last had focus.
  button_->setAutoDefault(false);
  QObject::connect(button_, &QPushButton::clicked, [this] {
    if (modalResult_ != mrNone) {
      if (TForm* form = ParentForm(this))
        form->SetModalResult(modalResult_);
    }
    // Dispatch comes after SetModalResult, so an OnClick handler already sees the form's new
    // result.
    DispatchEvent(OnClick, this);
  });
}

AnsiString TButton::Caption() const {
  return FromQString(button_->text());
}
void TButton::SetCaption(const AnsiString& caption) {
  button_->setText(ToQString(caption));
}
void TButton::Click() {
  // Goes through Qt's click, which emits clicked, so the constructor's lambda runs here too and no
  // second copy of its steps is needed.
  button_->click();
}

// ---- TLabel --------------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TControl(owner, new QLabel) {
  label_ = static_cast<QLabel*>(Widget());
  // Plain text keeps a caption that contains markup-like characters from being shown as rich text.
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

AnsiString TLabel::Caption() const {
  return FromQString(label_->text());
}
void TLabel::SetCaption(const AnsiString& caption) {
  label_->setText(ToQString(caption));
}

// ---- TEdit ---------------------------------------------------------------------------------

TEdit::TEdit(TComponent* owner) : TWinControl(owner, new QLineEdit) {
  edit_ = static_cast<QLineEdit*>(Widget());
}

AnsiString TEdit::Text() const {
  return FromQString(edit_->text());
}
void TEdit::SetText(const AnsiString& text) {
  edit_->setText(ToQString(text));
}

void TEdit::SetPasswordChar(char passwordChar) {
  passwordChar_ = passwordChar;
  if (passwordChar == 0) {
    edit_->setEchoMode(QLineEdit::Normal);
    // Clearing the property leaves the style no character to draw once echo is back to normal.
    edit_->setProperty(kPasswordCharProperty, QVariant());
    return;
  }
  // The char goes through unsigned char first, so a GBK byte such as 0xA1 is stored as 161 rather
  // than as a negative int.
  edit_->setProperty(kPasswordCharProperty,
                     static_cast<int>(static_cast<unsigned char>(passwordChar)));
  // The property is set before the echo mode and the style-change event, so when the field asks
  // the style, the new character is already there.
  edit_->setEchoMode(QLineEdit::Password);
  // The field asks the style for its mask character only when it is made and when its style
  // changes, so it is told that the style's answer has changed.
  QEvent styleChanged(QEvent::StyleChange);
  QApplication::sendEvent(edit_, &styleChanged);
}

// ---- TComboBox -----------------------------------------------------------------------------

class TComboBox::ItemsView final : public TStrings {
 public:
  explicit ItemsView(QComboBox* combo) : combo_(combo) {}

  int Count() const override { return combo_->count(); }

  AnsiString Strings(int index) const override {
    // Throws instead of letting Qt return an empty string for an index outside 0..Count()-1.
    if (index < 0 || index >= Count())
      throw ERangeError("List index out of bounds (" + IntToStr(index) + ")");
    return FromQString(combo_->itemText(index));
  }

  int Add(const AnsiString& text) override {
    // Qt makes the first item of an empty list the current one and copies it into the text;
    // here adding leaves the text as it was.
    const QString editText = combo_->currentText();
    combo_->addItem(ToQString(text));
    // Trace: with an empty list and typed text "ab", addItem("x") makes item 0 current and the
    // text "x"; both tests then hold, so the index goes back to -1 and "ab" is restored. With
    // items already present and none current, Qt changes nothing and neither branch is needed.
    if (combo_->currentText() != editText || combo_->currentIndex() >= 0) {
      combo_->setCurrentIndex(-1);
      combo_->setEditText(editText);
    }
    // Items are always appended, so the new one is the last.
    return Count() - 1;
  }

  void Clear() override {
    combo_->clear();
    // Clearing the edit text after the items removes text typed by the operator too, not only text
    // taken from an item.
    combo_->clearEditText();
  }

 private:
  QComboBox* combo_;
};

TComboBox::TComboBox(TComponent* owner)
    : TWinControl(owner, new DropDownComboBox([this] { DispatchEvent(OnDropDown, this); })) {
  combo_ = static_cast<QComboBox*>(Widget());
  combo_->setEditable(true);
  // With NoInsert, text the operator confirms with Enter is not added as an item, so the list
  // holds only what Add put there.
  combo_->setInsertPolicy(QComboBox::NoInsert);
  combo_->setMaxVisibleItems(8);
  // Inline completion fills in the rest of the first matching item as the operator types, ignoring
  // case.
  combo_->completer()->setCompletionMode(QCompleter::InlineCompletion);
  combo_->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  items_ = std::make_unique<ItemsView>(combo_);
}

// Defined here and not in the header because ItemsView is complete only in this file, and
// unique_ptr needs the full type to delete it.
TComboBox::~TComboBox() = default;

AnsiString TComboBox::Text() const {
  return FromQString(combo_->currentText());
}
void TComboBox::SetText(const AnsiString& text) {
  combo_->setEditText(ToQString(text));
}
TStrings& TComboBox::Items() {
  return *items_;
}
void TComboBox::Clear() {
  items_->Clear();
}

// ---- TGroupBox -----------------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner, new QGroupBox) {
  box_ = static_cast<QGroupBox*>(Widget());
  // A group box only frames other controls, so it is taken out of the tab order.
  SetTabStop(false);
}

AnsiString TGroupBox::Caption() const {
  return FromQString(box_->title());
}
void TGroupBox::SetCaption(const AnsiString& caption) {
  box_->setTitle(ToQString(caption));
}
