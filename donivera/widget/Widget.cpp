// SPDX-License-Identifier: Apache-2.0
#include "donivera/widget/Widget.h"

#include "donivera/platform/internal/PercentEncoding.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/sdk/Environment.h"
#include "donivera/widget/WidgetBuilder.h"

namespace donivera {
namespace {

// Copies a builder's values, with the shared facade's widget identifier and mode, into a widget
// and writes them out as two page addresses and a one-line description. The address methods pass
// each field to param, which picks the text overload for its type and encodes the result. The page
// host is read when an address is asked for, so it can still change after the build.
std::string text(const std::optional<std::string>& value) {
  return value.value_or("");
}

std::string text(std::optional<std::int64_t> value) {
  return value ? std::to_string(*value) : std::string();
}

std::string text(std::optional<bool> value) {
  return value ? std::string(*value ? "true" : "false") : std::string();
}

// Appends "<separator><key>=<value>" with the value encoded as a query value.
template <class T> void param(std::string& out, const char* separatorAndKey, const T& value) {
  // The separator and key go in as they stand and only the value is encoded: "&name=" with "A&B"
  // appends "&name=A%26B".
  out += separatorAndKey;
  out += platform::encodeUnreserved(text(value));
}

} // namespace

std::optional<Widget> Widget::fromBuilder(const WidgetBuilder& builder) {
  // Only an absent amount stops the build; an untouched builder holds 0 and gives a widget with
  // amount 0.
  auto amount = builder.chartAmount();
  if (!amount) {
    return std::nullopt;
  }
  Widget w;
  w.chartAmount_ = amount;
  w.lang_ = builder.lang();
  w.currency_ = builder.currency();
  w.widgetId_ = DoniveraSDK::sharedInstance().getWidgetId();
  w.env_ = getStringMode();
  w.orderCode_ = builder.orderCode();
  w.name_ = builder.name();
  w.surname_ = builder.surname();
  w.address_ = builder.address();
  w.mail_ = builder.mail();
  w.donorId_ = builder.donorId();
  w.api_conf_ = builder.api_conf();
  return w;
}

std::string Widget::step1url() const {
  std::string url = INITIAL_URL();
  // The base address has no query, so the first parameter brings the "?" and the later ones "&".
  param(url, "?wid=", widgetId_);
  param(url, "&lang=", lang_);
  param(url, "&cur=", currency_);
  param(url, "&car=", chartAmount_);
  param(url, "&env=", env_);
  return url;
}

// The amount is not sent to this page.
std::string Widget::step2url() const {
  std::string url = CONFIRM_URL();
  param(url, "?wid=", widgetId_);
  param(url, "&api_conf=", api_conf_);
  param(url, "&lang=", lang_);
  param(url, "&order=", orderCode_);
  param(url, "&cur=", currency_);
  param(url, "&name=", name_);
  param(url, "&surname=", surname_);
  param(url, "&addr=", address_);
  param(url, "&mail=", mail_);
  param(url, "&donorId=", donorId_);
  param(url, "&env=", env_);
  return url;
}

// Values appear unencoded here, and the donor's name, address and mail are left out.
std::string Widget::description() const {
  return "Widget: amount=" + text(chartAmount_) + "  curr=" + text(currency_) + ". Order " +
         text(orderCode_) + ". MODE=" + text(env_);
}

} // namespace donivera
