// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/widget/InjectorListener.h"

#include <functional>
#include <ostream>
#include <string>

namespace donivera::cli {

/// The widget's listener in the CLI: prints each page call as it arrives, one line each (a JSON
/// object per line with --json), and tells the session what happened, a page that did not load
/// included (the session reports that one on standard error).
class WidgetEventPrinter : public InjectorListener {
public:
  using LoadFailed = std::function<void(const std::string& address, const std::string& error)>;

  WidgetEventPrinter(std::ostream& out, bool json, std::function<void(int step)> ready,
                     std::function<void()> status, LoadFailed failed);

  void onWidgetReady(int step) override;
  void onWidgetStatus(const std::string& widgetId, bool checked, std::int64_t donationAmount,
                      const std::string& donationId) override;
  void onWidgetLoadFailed(const std::string& address, const std::string& error) override;

private:
  std::ostream& out_;
  bool json_;
  std::function<void(int)> ready_;
  std::function<void()> status_;
  LoadFailed failed_;
};

} // namespace donivera::cli
