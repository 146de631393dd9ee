// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace donivera {

class Widget;

/// Fluent builder of a `Widget`: every value has a default, each setter returns this builder.
/// The widget identifier and the environment are not set here; `build()` takes them from the
/// shared facade at that moment.
///
/// @par Thread safety
/// A plain mutable object: use one builder from one thread at a time.
class WidgetBuilder {
public:
  /// Every value at its default (see each accessor).
  WidgetBuilder();
  virtual ~WidgetBuilder();

  // Field accessors. A setter below makes its field present; the set* writers can also make a
  // field absent.
  /// The amount; 0 by default. An absent amount makes `build()` give nullopt.
  virtual std::optional<std::int64_t> chartAmount() const { return chartAmount_; }
  /// Sets or clears the amount.
  virtual void setChartAmount(std::optional<std::int64_t> value) { chartAmount_ = value; }
  /// The language code; "SPA" by default.
  virtual const std::optional<std::string>& lang() const { return lang_; }
  /// Sets or clears the language code.
  virtual void setLang(std::optional<std::string> value) { lang_ = std::move(value); }
  /// The currency code; "EUR" by default.
  virtual const std::optional<std::string>& currency() const { return currency_; }
  /// Sets or clears the currency code.
  virtual void setCurrency(std::optional<std::string> value) { currency_ = std::move(value); }
  /// The order code; "no_code" by default.
  virtual const std::optional<std::string>& orderCode() const { return orderCode_; }
  /// Sets or clears the order code.
  virtual void setOrderCode(std::optional<std::string> value) { orderCode_ = std::move(value); }
  /// The donor's first name; "default_name" by default.
  virtual const std::optional<std::string>& name() const { return name_; }
  /// Sets or clears the donor's first name.
  virtual void setName(std::optional<std::string> value) { name_ = std::move(value); }
  /// The donor's surname; "default_sutname" by default.
  virtual const std::optional<std::string>& surname() const { return surname_; }
  /// Sets or clears the donor's surname.
  virtual void setSurname(std::optional<std::string> value) { surname_ = std::move(value); }
  /// The donor's address; "default_address" by default.
  virtual const std::optional<std::string>& address() const { return address_; }
  /// Sets or clears the donor's address.
  virtual void setAddress(std::optional<std::string> value) { address_ = std::move(value); }
  /// The donor's e-mail address; empty by default.
  virtual const std::optional<std::string>& mail() const { return mail_; }
  /// Sets or clears the donor's e-mail address.
  virtual void setMail(std::optional<std::string> value) { mail_ = std::move(value); }
  /// The donor's identifier; empty by default.
  virtual const std::optional<std::string>& donorId() const { return donorId_; }
  /// Sets or clears the donor's identifier.
  virtual void setDonorId(std::optional<std::string> value) { donorId_ = std::move(value); }
  /// The confirmation page's "api_conf"; absent by default.
  virtual std::optional<bool> api_conf() const { return api_conf_; }
  /// Sets or clears "api_conf".
  virtual void setApiConf(std::optional<bool> value) { api_conf_ = value; }

  /// The amount shown on the first page, in the unit the host and the page agree on.
  virtual WidgetBuilder& amount(std::int64_t value);
  /// Language code of the pages ("SPA" by default).
  virtual WidgetBuilder& lang(std::string value);
  /// Currency code ("EUR" by default).
  virtual WidgetBuilder& currency(std::string value);
  /// Passed to the confirmation page; absent until set.
  virtual WidgetBuilder& api_conf(bool value);
  /// The merchant's order code ("no_code" by default).
  virtual WidgetBuilder& orderCode(std::string value);
  /// The donor's first name, for the confirmation page.
  virtual WidgetBuilder& name(std::string value);
  /// The donor's surname, for the confirmation page.
  virtual WidgetBuilder& surname(std::string value);
  /// The donor's address, for the confirmation page.
  virtual WidgetBuilder& address(std::string value);
  /// The donor's e-mail address, for the confirmation page.
  virtual WidgetBuilder& mail(std::string value);
  /// The donor's identifier in the host's records, for the confirmation page.
  virtual WidgetBuilder& donorId(std::string value);

  /// A new Widget from the current values and the facade's widget identifier and environment;
  /// nullopt when the amount was made absent. The builder stays usable.
  virtual std::optional<Widget> build() const;

private:
  std::optional<std::int64_t> chartAmount_ = 0;
  std::optional<std::string> lang_ = "SPA";
  std::optional<std::string> currency_ = "EUR";
  std::optional<std::string> orderCode_ = "no_code";
  std::optional<std::string> name_ = "default_name";
  std::optional<std::string> surname_ = "default_sutname";
  std::optional<std::string> address_ = "default_address";
  std::optional<std::string> mail_ = "";
  std::optional<std::string> donorId_ = "";
  std::optional<bool> api_conf_;
};

} // namespace donivera
