// SPDX-License-Identifier: Apache-2.0
#include "WidgetEventPrinter.h"

#include "RecordJson.h"
#include "Terminal.h"

namespace donivera::cli {

// Writes listener calls as text or JSON lines and passes them on to the session's callbacks. Ready
// and status lines are written and flushed before their callback runs, so the line is out even
// when the callback ends the session. A failed load is only passed on. The stream is held by
// reference and must outlive the printer, and the callbacks are called without a check for empty
// ones.
WidgetEventPrinter::WidgetEventPrinter(std::ostream& out, bool json,
                                       std::function<void(int step)> ready,
                                       std::function<void()> status, LoadFailed failed)
    : out_(out), json_(json), ready_(std::move(ready)), status_(std::move(status)),
      failed_(std::move(failed)) {}

void WidgetEventPrinter::onWidgetReady(int step) {
  if (json_) {
    out_ << RecordJson::Json{{"call", "onWidgetReady"}, {"step", step}}.dump() << std::endl;
  } else {
    out_ << "onWidgetReady(" << step << ")" << std::endl;
  }
  ready_(step);
}

void WidgetEventPrinter::onWidgetStatus(const std::string& widgetId, bool checked,
                                        std::int64_t donationAmount,
                                        const std::string& donationId) {
  if (json_) {
    RecordJson::Json call = {{"call", "onWidgetStatus"},
                             {"widgetId", widgetId},
                             {"checked", checked},
                             {"donationAmount", donationAmount},
                             {"donationId", donationId}};
    // With the replace handler, bytes that are not UTF-8 become U+FFFD; the default handler would
    // throw. An indent of -1 keeps the object on one line.
    out_ << Terminal::inertJson(
                call.dump(-1, ' ', false, RecordJson::Json::error_handler_t::replace))
         << std::endl;
  } else {
    // The page chose these texts: one line, no terminal controls.
    out_ << Terminal::printable("onWidgetStatus(widgetId=" + widgetId +
                                ", checked=" + (checked ? "true" : "false") +
                                ", donationAmount=" + std::to_string(donationAmount) +
                                ", donationId=\"" + donationId + "\")")
         << std::endl;
  }
  // The callback learns only that a status came, not whether the box was checked.
  status_();
}

void WidgetEventPrinter::onWidgetLoadFailed(const std::string& address, const std::string& error) {
  failed_(address, error);
}

} // namespace donivera::cli
