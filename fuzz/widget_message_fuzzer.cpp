// SPDX-License-Identifier: Apache-2.0
// The widget host's reading of a page's message: any value a page can post on the channel ends
// in at most one listener call, and that call carries exactly what the value held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "donivera/core/Settings.h"
#include "donivera/platform/headless/HeadlessView.h"
#include "donivera/platform/headless/HeadlessWebView.h"
#include "donivera/widget/InjectorListener.h"
#include "donivera/widget/WidgetBuilder.h"
#include "donivera/widget/WidgetInjector.h"

namespace {

using donivera::platform::ScriptValue;

// Aborts instead of using assert, so the check also holds in a build with NDEBUG; libFuzzer
// catches the abort and saves the input that led to it.
void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

struct Call {
  int step = 0; // 1 or 2 for ready; 0 for a status
  std::string widgetId;
  bool checked = false;
  std::int64_t amount = 0;
  std::string donationId;
};

// Both kinds of call go into one vector in order of arrival, so a single size check catches a
// doubled call or one of the wrong kind.
class Recorder : public donivera::InjectorListener {
public:
  std::vector<Call> calls;
  void onWidgetReady(int step) override { calls.push_back({step, {}, false, 0, {}}); }
  void onWidgetStatus(const std::string& widgetId, bool checked, std::int64_t amount,
                      const std::string& donationId) override {
    calls.push_back({0, widgetId, checked, amount, donationId});
  }
};

// A value of any shape, nested a few levels, with the status members' names likely. Small: a
// status is four members deep at one level, and what decides a call is there.
ScriptValue makeValue(FuzzedDataProvider& in, int depth) {
  static const char* const names[] = {"widgetId", "checked", "donationAmount", "donationId", "x"};
  // Cases 5 and 6 are the containers. From depth 2 on only 0 to 4 can be drawn, so recursion ends
  // there: a list in a dictionary may hold texts, numbers, booleans and nulls, but no further
  // container.
  switch (in.ConsumeIntegralInRange(0, depth >= 2 ? 4 : 6)) {
  case 0:
    return ScriptValue::text(in.ConsumeRandomLengthString(24));
  case 1:
    return ScriptValue::integer(in.ConsumeIntegral<std::int64_t>());
  case 2:
    return ScriptValue::fraction(in.ConsumeFloatingPoint<double>());
  case 3:
    return ScriptValue::boolean(in.ConsumeBool());
  case 4:
    return ScriptValue();
  case 5: {
    ScriptValue::Entries entries;
    // Once its bytes run out the provider keeps giving fixed values, so the loop stops there
    // instead of filling the dictionary with copies.
    for (int n = in.ConsumeIntegralInRange(0, 6); n > 0 && in.remaining_bytes() > 0; --n) {
      // The index range must match the size of names. The same name can be drawn twice, so a
      // dictionary may hold repeated entries.
      std::string name = in.ConsumeBool() ? names[in.ConsumeIntegralInRange(0, 4)]
                                          : in.ConsumeRandomLengthString(12);
      entries.emplace_back(std::move(name), makeValue(in, depth + 1));
    }
    return ScriptValue::dictionary(std::move(entries));
  }
  default: {
    ScriptValue::Items items;
    for (int n = in.ConsumeIntegralInRange(0, 3); n > 0 && in.remaining_bytes() > 0; --n) {
      items.push_back(makeValue(in, depth + 1));
    }
    return ScriptValue::list(std::move(items));
  }
  }
}

// What the host must hear of `body`, read from the value by rule.
std::optional<Call> expected(const ScriptValue& body) {
  if (body.kind() == ScriptValue::Kind::Text) {
    // A search within the text, not a comparison: "xready1y" counts as ready 1, and a text holding
    // both words gives step 1 because this test comes first.
    if (body.asText().find("ready1") != std::string::npos) {
      return Call{1, {}, false, 0, {}};
    }
    if (body.asText().find("ready2") != std::string::npos) {
      return Call{2, {}, false, 0, {}};
    }
    return std::nullopt;
  }
  if (body.kind() != ScriptValue::Kind::Dictionary) {
    return std::nullopt;
  }
  const ScriptValue* id = body.find("widgetId");
  const ScriptValue* checked = body.find("checked");
  const ScriptValue* amount = body.find("donationAmount");
  const ScriptValue* donation = body.find("donationId");
  // All four members must be there with exactly these kinds: an amount posted as a fraction, or
  // checked posted as the text "true", means no call at all. Other entries are ignored.
  if (id == nullptr || id->kind() != ScriptValue::Kind::Text || checked == nullptr ||
      checked->kind() != ScriptValue::Kind::Boolean || amount == nullptr ||
      amount->kind() != ScriptValue::Kind::Integer || donation == nullptr ||
      donation->kind() != ScriptValue::Kind::Text) {
    return std::nullopt;
  }
  return Call{0, id->asText(), checked->asBoolean(), amount->asInteger(), donation->asText()};
}

struct Host {
  std::shared_ptr<Recorder> listener = std::make_shared<Recorder>();
  std::shared_ptr<donivera::WidjectInjector> injector;
  Host() {
    // Settings are shared by the whole process, so the host name is set before the injector is
    // built and loads its first page.
    donivera::Settings::setWidgetHost("pages.test");
    auto parent = donivera::platform::HeadlessView::make({0, 0, 400, 800});
    auto container = donivera::platform::HeadlessView::make({0, 0, 300, 200});
    parent->addSubview(container);
    injector = std::make_shared<donivera::WidjectInjector>(container,
                                                          *donivera::WidgetBuilder().build());
    injector->addListener(listener);
    injector->configureWebkit();
    injector->initialStep();
    keepParent = parent;
  }
  // The constructor's own pointer to the parent ends with the constructor; this one keeps the
  // parent view alive as long as the host.
  std::shared_ptr<donivera::platform::HeadlessView> keepParent;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and kept for all later ones, so the setup is paid for once. What one
  // input leaves behind is seen by the next, which is why the recorded calls are cleared below.
  static Host host;
  FuzzedDataProvider in(data, size);
  // Zero is one of eight values, so about one input in eight posts on a channel nobody should
  // hear, and then no call is allowed whatever the body holds.
  const bool onChannel = in.ConsumeIntegralInRange(0, 7) != 0;
  const ScriptValue body = makeValue(in, 0);
  host.listener->calls.clear();
  auto& web = dynamic_cast<donivera::platform::HeadlessWebView&>(*host.injector->webView());
  // The calls are counted right after this line, with no event loop in between, so the headless
  // view has to deliver the message before post returns.
  web.post(onChannel ? "widgetCallback" : "otherChannel", body);

  const auto& calls = host.listener->calls;
  const auto want = onChannel ? expected(body) : std::nullopt;
  check(calls.size() == (want ? 1u : 0u));
  if (want) {
    const Call& got = calls.front();
    check(got.step == want->step && got.widgetId == want->widgetId &&
          got.checked == want->checked && got.amount == want->amount &&
          got.donationId == want->donationId);
  }
  return 0;
}
