// The component model the windows are built from: components owned by components, controls
// placed in a parent's client area, and events whose escaping exceptions end in the default
// error box instead of in the event loop.
//
// The program's texts are 8-bit GBK strings; they become Qt text only inside this layer.
//
// Ownership: a component frees the components it owns when it is freed, the last created
// first; freeing a component earlier removes it from its owner. A control owns its widget.
// Parent and owner are independent, as on the original platform: the parent only decides
// where the control stands and what it is drawn in.
// Thread: the GUI thread only.
#pragma once

#include <QPointer>
#include <functional>
#include <vector>

#include "SysUtils.h"

class QWidget;
class QObject;

class TObject {
 public:
  virtual ~TObject() = default;
};

// An event handler; Sender is the component that raised the event.
using TNotifyEvent = std::function<void(TObject* sender)>;

// Runs handler(sender) when it is set. An exception escaping it is shown in the default error
// box (TApplication::ShowException) and goes no further, so the event loop goes on.
void DispatchEvent(const TNotifyEvent& handler, TObject* sender);
// The same guard around any piece of event code.
void RunGuarded(const std::function<void()>& action);

class TComponent : public TObject {
 public:
  // owner may be null: the caller then frees the component.
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // index counts from 0 in creation order; raises ERangeError outside 0..ComponentCount()-1.
  TComponent* Components(int index) const;

 protected:
  // Frees the owned components now, the last created first. Derived destructors call it while
  // their own parts still stand.
  void DestroyComponents();

 private:
  TComponent* owner_;
  std::vector<TComponent*> components_;
};

// Windows colour names the designs use. clBtnFace is the face colour of the current style's
// buttons; clWhite is white.
enum class TColor { clBtnFace, clWhite };

// Docking to the parent's client area. Top and bottom take the full width first; left and
// right share the height that is left.
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight };

// A font as the designs give it: a family name and the character height in pixels.
struct TFont {
  AnsiString Name;
  int Height = 0;
};

class TWinControl;

class TControl : public TComponent {
 public:
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  // Moves the control into parent's client area (null: out of any window).
  void SetParent(TWinControl* parent);
  // SetParent, then SetBounds: a control as a window's design places it.
  void Place(TWinControl* parent, int left, int top, int width, int height);

  // Position within the parent's client area, and size; in pixels.
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetBounds(int left, int top, int width, int height);

  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);

  bool Visible() const;
  void SetVisible(bool visible);
  bool Enabled() const;
  void SetEnabled(bool enabled);
  void SetColor(TColor color);
  void SetFont(const TFont& font);

  // The widget behind the control, for this layer and for tests that drive the real widgets.
  QWidget* Widget() const;

 protected:
  // Takes ownership of widget, which must have no parent yet.
  TControl(TComponent* owner, QWidget* widget);

 private:
  friend class TWinControl;
  TWinControl* parent_ = nullptr;
  TAlign align_ = TAlign::alNone;
  QPointer<QWidget> widget_;
};

// A control that can hold other controls and take the keyboard focus.
class TWinControl : public TControl {
 public:
  ~TWinControl() override;

  // Position in the parent's tab order, from 0. Setting it moves the control there and shifts
  // the others; a value past the end puts it last.
  int TabOrder() const;
  void SetTabOrder(int tabOrder);
  // Whether Tab stops at the control. A control that takes no focus gets none by mouse either.
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool tabStop);

  bool Focused() const;
  void SetFocus();

  // The children, in the order they were placed in this control.
  const std::vector<TControl*>& Controls() const { return controls_; }

 protected:
  TWinControl(TComponent* owner, QWidget* widget);

  // Every focusable control inside this one, in tab order, depth first.
  void CollectTabChain(std::vector<TWinControl*>& chain) const;
  // Lays the aligned children out in the client area again.
  void Realign();

 private:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);

  std::vector<TControl*> controls_;
  std::vector<TWinControl*> tabList_;
  bool tabStop_ = true;
  QObject* resizeWatcher_ = nullptr;
};
