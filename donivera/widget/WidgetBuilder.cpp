// SPDX-License-Identifier: Apache-2.0
#include "donivera/widget/WidgetBuilder.h"

#include "donivera/widget/Widget.h"

namespace donivera {

// Forwards each fluent setter to the matching set method and returns the builder itself, so that
// calls can be chained, then hands the values to Widget::fromBuilder(). The set methods are
// virtual, so a subclass that overrides one also receives the values given through the fluent
// form.
WidgetBuilder::WidgetBuilder() = default;
WidgetBuilder::~WidgetBuilder() = default;

WidgetBuilder& WidgetBuilder::amount(std::int64_t value) {
  setChartAmount(value);
  return *this;
}
WidgetBuilder& WidgetBuilder::lang(std::string value) {
  setLang(std::move(value));
  return *this;
}
WidgetBuilder& WidgetBuilder::currency(std::string value) {
  setCurrency(std::move(value));
  return *this;
}
WidgetBuilder& WidgetBuilder::api_conf(bool value) {
  setApiConf(value);
  return *this;
}
WidgetBuilder& WidgetBuilder::orderCode(std::string value) {
  setOrderCode(std::move(value));
  return *this;
}
WidgetBuilder& WidgetBuilder::name(std::string value) {
  setName(std::move(value));
  return *this;
}
WidgetBuilder& WidgetBuilder::surname(std::string value) {
  setSurname(std::move(value));
  return *this;
}
WidgetBuilder& WidgetBuilder::address(std::string value) {
  setAddress(std::move(value));
  return *this;
}
WidgetBuilder& WidgetBuilder::mail(std::string value) {
  setMail(std::move(value));
  return *this;
}
WidgetBuilder& WidgetBuilder::donorId(std::string value) {
  setDonorId(std::move(value));
  return *this;
}

// The widget holds copies, so changing the builder afterwards and building again leaves earlier
// widgets as they were.
std::optional<Widget> WidgetBuilder::build() const {
  return Widget::fromBuilder(*this);
}

} // namespace donivera
