// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/qtwebengine/QtView.h"

#include "donivera/platform/qtwebengine/QtWebViewFactory.h"

#include <QObject>

namespace donivera::platform {
namespace {

// Rides on the widget as a child object, so that `wrap` finds the one view of a widget for as
// long as the widget lives, whoever asks.
class ViewHandle : public QObject {
public:
  ViewHandle(QWidget* widget, std::weak_ptr<QtView> view) : QObject(widget), view(std::move(view)) {
    setObjectName(QStringLiteral("donivera-view"));
  }
  std::weak_ptr<QtView> view;
};

ViewHandle* handleOf(QWidget* widget) {
  for (QObject* child : widget->children()) {
    if (auto* handle = dynamic_cast<ViewHandle*>(child)) {
      return handle;
    }
  }
  return nullptr;
}

QRect toQRect(Rect r) {
  return QRect(int(r.x), int(r.y), int(r.width), int(r.height));
}

} // namespace

QtView::QtView(QWidget* widget, Rect frame) : widget_(widget), frame_(frame) {}

QtView::~QtView() = default;

std::shared_ptr<QtView> QtView::wrap(QWidget* widget, Rect frame) {
  if (widget == nullptr) {
    return nullptr;
  }
  if (ViewHandle* known = handleOf(widget)) {
    if (auto view = known->view.lock()) {
      return view;
    }
  }
  std::shared_ptr<QtView> view(new QtView(widget, frame));
  view->frame_ = view->frame();
  remember(view);
  return view;
}

void QtView::remember(const std::shared_ptr<QtView>& view) {
  if (ViewHandle* known = handleOf(view->widget_)) {
    known->view = view;
  } else {
    new ViewHandle(view->widget_, view);
  }
}

Rect QtView::frame() const {
  if (widget_ == nullptr || widget_->parentWidget() == nullptr) {
    return frame_;
  }
  const QRect g = widget_->geometry();
  return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

void QtView::setFrame(Rect frame) {
  frame_ = frame;
  if (widget_ == nullptr) {
    return;
  }
  if (widget_->parentWidget() != nullptr) {
    widget_->setGeometry(toQRect(frame));
  } else {
    widget_->resize(int(frame.width), int(frame.height)); // a window's place is the desktop's
  }
}

std::shared_ptr<View> QtView::superview() const {
  return widget_ != nullptr ? wrap(widget_->parentWidget()) : nullptr;
}

void QtView::addSubview(const std::shared_ptr<View>& child) {
  auto view = std::dynamic_pointer_cast<QtView>(child);
  if (!view || view.get() == this || widget_ == nullptr || view->widget_ == nullptr) {
    return;
  }
  QWidget* widget = view->widget_;
  // Never make a widget a child of its own descendant: Qt would make a loop of it.
  for (QWidget* w = widget_; w != nullptr; w = w->parentWidget()) {
    if (w == widget) {
      return;
    }
  }
  const Rect frame = view->frame();
  if (widget->parentWidget() != widget_) {
    widget->setParent(widget_); // hides it, as Qt does with every reparented widget
  }
  view->setFrame(frame);
  widget->show();
  widget->raise();
}

std::vector<std::shared_ptr<View>> QtView::subviews() const {
  std::vector<std::shared_ptr<View>> out;
  if (widget_ == nullptr) {
    return out;
  }
  // Qt keeps the children in stacking order: raising one moves it to the end.
  for (QObject* c : widget_->children()) {
    auto* w = qobject_cast<QWidget*>(c);
    if (w != nullptr && !w->isWindow()) {
      out.push_back(wrap(w));
    }
  }
  return out;
}

std::shared_ptr<WebViewFactory> QtView::webViewFactory() const {
  return QtWebViewFactory::shared();
}

} // namespace donivera::platform
