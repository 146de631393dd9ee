// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/widget/InjectorListener.h"

#include <functional>
#include <ostream>

namespace donivera::cli {

/// The widget's listener in the CLI: prints each call as it arrives, one line each (a JSON object
/// per line with --json), and tells the session what happened.
class WidgetEventPrinter : public InjectorListener {
public:
  WidgetEventPrinter(std::ostream& out, bool json, std::function<void(int step)> ready,
                     std::function<void()> status);

  void onWidgetReady(int step) override;
  void onWidgetStatus(const std::string& widgetId, bool checked, std::int64_t donationAmount,
                      const std::string& donationId) override;

private:
  std::ostream& out_;
  bool json_;
  std::function<void(int)> ready_;
  std::function<void()> status_;
};

} // namespace donivera::cli
