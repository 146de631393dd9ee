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
  WidgetBuilder();
  virtual ~WidgetBuilder();

  // Field accessors. A setter below makes its field present; the set* writers can also make a
  // field absent.
  virtual std::optional<std::int64_t> chartAmount() const { return chartAmount_; }
  virtual void setChartAmount(std::optional<std::int64_t> value) { chartAmount_ = value; }
  virtual const std::optional<std::string>& lang() const { return lang_; }
  virtual void setLang(std::optional<std::string> value) { lang_ = std::move(value); }
  virtual const std::optional<std::string>& currency() const { return currency_; }
  virtual void setCurrency(std::optional<std::string> value) { currency_ = std::move(value); }
  virtual const std::optional<std::string>& orderCode() const { return orderCode_; }
  virtual void setOrderCode(std::optional<std::string> value) { orderCode_ = std::move(value); }
  virtual const std::optional<std::string>& name() const { return name_; }
  virtual void setName(std::optional<std::string> value) { name_ = std::move(value); }
  virtual const std::optional<std::string>& surname() const { return surname_; }
  virtual void setSurname(std::optional<std::string> value) { surname_ = std::move(value); }
  virtual const std::optional<std::string>& address() const { return address_; }
  virtual void setAddress(std::optional<std::string> value) { address_ = std::move(value); }
  virtual const std::optional<std::string>& mail() const { return mail_; }
  virtual void setMail(std::optional<std::string> value) { mail_ = std::move(value); }
  virtual const std::optional<std::string>& donorId() const { return donorId_; }
  virtual void setDonorId(std::optional<std::string> value) { donorId_ = std::move(value); }
  virtual std::optional<bool> api_conf() const { return api_conf_; }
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
  virtual WidgetBuilder& name(std::string value);
  virtual WidgetBuilder& surname(std::string value);
  virtual WidgetBuilder& address(std::string value);
  virtual WidgetBuilder& mail(std::string value);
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
