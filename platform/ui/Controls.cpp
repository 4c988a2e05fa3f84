/*
 * Implements the component tree, control placement and the error guard for event code. TComponent
 * keeps each owner's list of owned components, and destructors empty that list from the back.
 * TControl wraps one Qt widget and moves it between parents, which keep child and tab lists
 * through InsertControl and RemoveControl. TWinControl lays its docked children out again whenever
 * an alignment, a bound or its own size changes; its own size changes arrive through a resize
 * filter. RunGuarded and DispatchEvent route escaping exceptions to the application's error box.
 */
#include "Controls.h"

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <algorithm>

#include "Forms.h"
#include "UiText.h"

namespace {

// Lays a container's aligned children out again whenever the container changes size.
class ResizeWatcher final : public QObject {
 public:
  ResizeWatcher(QObject* parent, std::function<void()> onResize)
      : QObject(parent), onResize_(std::move(onResize)) {}

 protected:
  // The watcher is created as a child of the widget it filters, so only that widget's own resizes
  // trigger the layout.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize)
      onResize_();
    // Returning false lets the resize event still reach the widget itself.
    return false;
  }

 private:
  std::function<void()> onResize_;
};

}  // namespace

// The program's Exception is shown as it is, a std::exception is wrapped with its what() text, and
// anything else appears as "Unknown exception".
void RunGuarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    Application->ShowException(e);
  } catch (const std::exception& e) {
    Application->ShowException(Exception(e.what()));
  } catch (...) {
    Application->ShowException(Exception("Unknown exception"));
  }
}

void DispatchEvent(const TNotifyEvent& handler, TObject* sender) {
  // An empty handler runs nothing; the lambda captures by reference because it runs before this
  // call returns.
  if (handler)
    RunGuarded([&] { handler(sender); });
}

// ---- TComponent ----------------------------------------------------------------------------

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  // Appending keeps creation order, which DestroyComponents walks from the back.
  if (owner_)
    owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Owned components go first; in a base destructor this is a no-op when the derived destructor
  // has already emptied the list.
  DestroyComponents();
  if (owner_) {
    auto& siblings = owner_->components_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw ERangeError("List index out of bounds (" + IntToStr(index) + ")");
  return components_[static_cast<size_t>(index)];
}

void TComponent::DestroyComponents() {
  // Each destructor takes itself out of components_.
  while (!components_.empty())
    delete components_.back();
}

// ---- TControl ------------------------------------------------------------------------------

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widget_(widget) {}

// Owned components are freed while this widget still exists; widget_ is a QPointer, so a widget Qt
// has already destroyed reads as null and the delete does nothing.
TControl::~TControl() {
  DestroyComponents();
  if (parent_)
    parent_->RemoveControl(this);
  delete widget_.data();
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_)
    return;
  if (parent_)
    parent_->RemoveControl(this);
  parent_ = parent;
  // Geometry is saved around setParent so the control keeps its position and size in the new
  // parent.
  const QRect geometry = widget_->geometry();
  widget_->setParent(parent ? parent->Widget() : nullptr);
  widget_->setGeometry(geometry);
  if (parent) {
    parent->InsertControl(this);
    // Qt hides a widget whose parent changes, so it is shown again; a control taken out to no
    // parent stays hidden.
    widget_->show();
  }
}

QWidget* TControl::Widget() const {
  return widget_.data();
}

void TControl::Place(TWinControl* parent, int left, int top, int width, int height) {
  SetParent(parent);
  SetBounds(left, top, width, height);
}

int TControl::Left() const {
  return widget_->x();
}
int TControl::Top() const {
  return widget_->y();
}
int TControl::Width() const {
  return widget_->width();
}
int TControl::Height() const {
  return widget_->height();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  widget_->setGeometry(left, top, width, height);
  // Only an aligned control makes the parent lay out again, which may override these bounds: an
  // alTop control keeps its height but takes its left, top and width from the free area.
  if (align_ != TAlign::alNone && parent_)
    parent_->Realign();
}

void TControl::SetAlign(TAlign align) {
  align_ = align;
  if (parent_)
    parent_->Realign();
}

bool TControl::Visible() const {
  // isHidden reflects the widget's own flag, so a shown control inside a hidden window still reads
  // as visible.
  return !widget_->isHidden();
}
void TControl::SetVisible(bool visible) {
  widget_->setVisible(visible);
}
bool TControl::Enabled() const {
  return widget_->isEnabled();
}
void TControl::SetEnabled(bool enabled) {
  widget_->setEnabled(enabled);
}

void TControl::SetColor(TColor color) {
  QPalette palette = widget_->palette();
  switch (color) {
    case TColor::clBtnFace:
      palette.setColor(QPalette::Window, palette.color(QPalette::Button));
      // Without auto-fill the widget would not paint its Window colour.
      widget_->setAutoFillBackground(true);
      break;
    case TColor::clWhite:
      // Edit fields paint their text area with Base; plain controls fill with Window.
      palette.setColor(QPalette::Base, Qt::white);
      break;
  }
  widget_->setPalette(palette);
}

void TControl::SetFont(const TFont& font) {
  QFont qfont(ToQString(font.Name));
  // Height is a pixel size, not points.
  qfont.setPixelSize(font.Height);
  widget_->setFont(qfont);
}

// ---- TWinControl ---------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner, QWidget* widget)
    : TControl(owner, widget), resizeWatcher_(new ResizeWatcher(widget, [this] { Realign(); })) {
  // The watcher is a Qt child of the widget, so Qt frees it with the widget.
  widget->installEventFilter(resizeWatcher_);
}

TWinControl::~TWinControl() {
  // Each child's TControl destructor calls RemoveControl, so controls_ shrinks until the loop
  // ends.
  DestroyComponents();
  // As on the original platform, a control takes the controls placed in it along with it.
  while (!controls_.empty())
    delete controls_.back();
}

int TWinControl::TabOrder() const {
  if (!Parent())
    return -1;
  const auto& list = Parent()->tabList_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int tabOrder) {
  if (!Parent())
    return;
  auto& list = Parent()->tabList_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // A negative value goes first; a value past the end goes last: with two others left, 10 becomes
  // position 2.
  const size_t at = std::min(static_cast<size_t>(std::max(tabOrder, 0)), list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), this);
}

void TWinControl::SetTabStop(bool tabStop) {
  tabStop_ = tabStop;
  if (!tabStop)
    Widget()->setFocusPolicy(Qt::NoFocus);
}

bool TWinControl::Focused() const {
  return Widget()->hasFocus();
}
void TWinControl::SetFocus() {
  Widget()->setFocus(Qt::OtherFocusReason);
}

void TWinControl::CollectTabChain(std::vector<TWinControl*>& chain) const {
  for (TWinControl* control : tabList_) {
    // Both the flag and the focus policy must allow focus, but the walk still enters containers
    // that do not stop, so their children join the chain.
    if (control->tabStop_ && control->Widget()->focusPolicy() != Qt::NoFocus)
      chain.push_back(control);
    control->CollectTabChain(chain);
  }
}

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  // Only window controls enter the tab list, appended so a newly placed control comes last in tab
  // order.
  if (auto* winControl = dynamic_cast<TWinControl*>(control))
    tabList_.push_back(winControl);
  if (control->Align() != TAlign::alNone)
    Realign();
}

void TWinControl::RemoveControl(TControl* control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
  tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), control), tabList_.end());
}

void TWinControl::Realign() {
  // The free area starts as the whole client rectangle and shrinks with each docked control.
  QRect free = Widget()->rect();
  auto place = [&](TAlign side) {
    for (TControl* control : controls_) {
      if (control->Align() != side)
        continue;
      QWidget* w = control->Widget();
      switch (side) {
        case TAlign::alTop:
          w->setGeometry(free.left(), free.top(), free.width(), w->height());
          free.setTop(free.top() + w->height());
          break;
        case TAlign::alBottom:
          // QRect::bottom() is top + height - 1, hence the +1; with free rows 0..99 and a control
          // 20 high, it goes at y 80 and the free bottom becomes 79.
          w->setGeometry(free.left(), free.bottom() + 1 - w->height(), free.width(), w->height());
          free.setBottom(free.bottom() - w->height());
          break;
        case TAlign::alLeft:
          w->setGeometry(free.left(), free.top(), w->width(), free.height());
          free.setLeft(free.left() + w->width());
          break;
        case TAlign::alRight:
          w->setGeometry(free.right() + 1 - w->width(), free.top(), w->width(), free.height());
          free.setRight(free.right() - w->width());
          break;
        case TAlign::alNone:
          break;
      }
    }
  };
  // Top and bottom are placed before left and right so they span the full width; within one side,
  // the earlier placed control sits nearer the edge.
  place(TAlign::alTop);
  place(TAlign::alBottom);
  place(TAlign::alLeft);
  place(TAlign::alRight);
}
