// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/headless/HeadlessView.h"

#include "donivera/platform/headless/HeadlessWebViewFactory.h"

#include <algorithm>

namespace donivera::platform {

// Builds an in-memory view tree in which a parent owns its children and a child refers back
// weakly, so the two don't keep each other alive. Adding and removing update both sides of that
// link.
std::shared_ptr<HeadlessView> HeadlessView::make(Rect frame) {
  return std::shared_ptr<HeadlessView>(new HeadlessView(frame));
}

void HeadlessView::addSubview(const std::shared_ptr<View>& child) {
  auto view = std::dynamic_pointer_cast<HeadlessView>(child);
  if (!view || view.get() == this) {
    return;
  }
  // Detaching first keeps a view under one parent at a time; adding it again to the same parent
  // moves it to the end.
  view->removeFromSuperview();
  children_.push_back(view);
  view->superview_ = weak_from_this();
}

void HeadlessView::removeFromSuperview() {
  if (auto parent = superview_.lock()) {
    auto& siblings = parent->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), shared_from_this()),
                   siblings.end());
  }
  superview_.reset();
}

std::vector<std::shared_ptr<View>> HeadlessView::subviews() const {
  return {children_.begin(), children_.end()};
}

std::shared_ptr<WebViewFactory> HeadlessView::webViewFactory() const {
  return HeadlessWebViewFactory::shared();
}

} // namespace donivera::platform
