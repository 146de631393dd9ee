// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace donivera {

class WidgetBuilder;

/// The immutable description of one donation widget and the addresses of its two pages.
/// Built by `WidgetBuilder::build()`; a copy keeps the widget identifier and environment that
/// were current when it was built.
///
/// Values are percent-encoded into the page addresses (all but A-Z a-z 0-9 - . _ ~), so a donor
/// name holding "&" or "=" reaches the page as typed and cannot add or override a parameter.
/// An absent value writes its key with nothing after "=".
///
/// @par Thread safety
/// An immutable value: read it from any thread.
class Widget {
public:
  /// A Widget from the builder's values, or nullopt when its amount is absent.
  static std::optional<Widget> fromBuilder(const WidgetBuilder& builder);

  /// The amount (the page's "car"); always present in a built widget.
  std::optional<std::int64_t> chartAmount() const { return chartAmount_; }
  /// The page language ("lang").
  const std::optional<std::string>& lang() const { return lang_; }
  /// The currency code ("cur").
  const std::optional<std::string>& currency() const { return currency_; }
  /// The facade's widget identifier when the widget was built ("wid").
  const std::optional<std::string>& widgetId() const { return widgetId_; }
  /// The environment when the widget was built, "prod" or "snd" ("env").
  const std::optional<std::string>& env() const { return env_; }
  /// The host's order code ("order", confirmation page).
  const std::optional<std::string>& orderCode() const { return orderCode_; }
  /// The donor's first name ("name", confirmation page).
  const std::optional<std::string>& name() const { return name_; }
  /// The donor's surname ("surname", confirmation page).
  const std::optional<std::string>& surname() const { return surname_; }
  /// The donor's address ("addr", confirmation page).
  const std::optional<std::string>& address() const { return address_; }
  /// The donor's e-mail address ("mail", confirmation page).
  const std::optional<std::string>& mail() const { return mail_; }
  /// The donor's identifier in the host's records ("donorId", confirmation page).
  const std::optional<std::string>& donorId() const { return donorId_; }
  /// Passed to the confirmation page as "api_conf", which gives it its meaning.
  std::optional<bool> api_conf() const { return api_conf_; }

  /// Address of the first page: amount, currency, language, widget and environment.
  std::string step1url() const;
  /// Address of the confirmation page: order code, donor data and api_conf.
  std::string step2url() const;
  /// One line, e.g. "Widget: amount=250  curr=EUR. Order no_code. MODE=snd".
  std::string description() const;

  /// Writes `description()`.
  friend std::ostream& operator<<(std::ostream& os, const Widget& widget) {
    return os << widget.description();
  }

private:
  Widget() = default;

  std::optional<std::int64_t> chartAmount_;
  std::optional<std::string> lang_;
  std::optional<std::string> currency_;
  std::optional<std::string> widgetId_;
  std::optional<std::string> env_;
  std::optional<std::string> orderCode_;
  std::optional<std::string> name_;
  std::optional<std::string> surname_;
  std::optional<std::string> address_;
  std::optional<std::string> mail_;
  std::optional<std::string> donorId_;
  std::optional<bool> api_conf_;
};

} // namespace donivera
