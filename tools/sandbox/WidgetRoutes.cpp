// SPDX-License-Identifier: Apache-2.0
#include "WidgetRoutes.h"

#include "RequestChecks.h"
#include "SandboxServer.h"
#include "WidgetPages.h"

#include <algorithm>
#include <httplib.h>

namespace donivera::sandbox {

// Answers requests under /widget/sdk/, either with one of the two HTML pages or as a helper that
// the page's script calls. route() picks the handler from the path segments and the method, and
// the handler writes its result into the RouteAnswer. The helpers identify the caller by widget
// id: donate() records the donation under the owner set up here, and cancel() and attachOrder()
// act only on a donation made through the same widget.
WidgetRoutes::WidgetRoutes(const Catalogue& catalogue, DonationStore& store, const ApiRoutes& api,
                           const std::vector<std::string>& widgets,
                           const std::vector<std::string>& keys)
    : catalogue_(catalogue), store_(store), api_(api) {
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    // With three widgets and two keys the indices are 0, 1 and 1. There must be at least one key
    // when there are widgets, since size() - 1 would wrap around on an empty list. A widget id
    // listed twice keeps its first owner.
    owners_.emplace(widgets[i], ApiRoutes::ownerOf(keys[std::min(i, keys.size() - 1)]));
  }
}

bool WidgetRoutes::accepted(const std::string& wid) const {
  return owners_.count(wid) != 0;
}

void WidgetRoutes::route(const httplib::Request& req, const std::vector<std::string>& p,
                         RouteAnswer& a) const {
  const std::string& m = req.method;
  if (p.size() == 3 && (p[2] == "initial.html" || p[2] == "confirm.html")) {
    m == "GET" ? page(req, p[2], a) : a.wrongMethod("GET");
    return;
  }
  // The page's own helpers. They take the widget id instead of an API key, so they answer only
  // on loopback, where the page and the sandbox share a machine.
  if (p.size() >= 3 && p[2] == "donations") {
    // Checked before method and path, so another machine gets 403 for anything under donations.
    if (!SandboxServer::isLoopback(req.remote_addr)) {
      a.error(403, "forbidden", "The widget helpers answer loopback peers only");
    } else if (p.size() == 3) {
      m == "POST" ? donate(req, a) : a.wrongMethod("POST");
    } else if (p.size() == 4 && !p[3].empty()) {
      m == "DELETE" ? cancel(req, p[3], a) : a.wrongMethod("DELETE");
    } else if (p.size() == 5 && p[4] == "order") {
      // /widget/sdk/donations/D1/order has five segments, with the id D1 in p[3].
      m == "POST" ? attachOrder(req, p[3], a) : a.wrongMethod("POST");
    } else {
      a.notFound();
    }
    return;
  }
  a.notFound();
}

void WidgetRoutes::page(const httplib::Request& req, const std::string& name,
                        RouteAnswer& a) const {
  PageContext ctx;
  // When a parameter is repeated, emplace keeps the first value, the same one that get_param_value
  // returns below.
  for (const auto& [k, v] : req.params) {
    ctx.query.emplace(k, v);
  }
  std::string wid = req.get_param_value("wid");
  ctx.widgetKnown = accepted(wid);
  if (ctx.widgetKnown) {
    ctx.campaign = catalogue_.campaignForWidget(wid);
    if (ctx.campaign != nullptr) {
      ctx.counters = store_.counters(ctx.campaign->id);
    }
    ctx.pending = store_.latestForWidget(wid);
  }
  a.status = 200;
  a.contentType = "text/html; charset=utf-8";
  a.body = name == "initial.html" ? WidgetPages::initial(ctx) : WidgetPages::confirm(ctx);
}

void WidgetRoutes::donate(const httplib::Request& req, RouteAnswer& a) const {
  auto parsed = a.objectBody(req.body);
  if (!parsed) {
    return;
  }
  Json& body = *parsed;
  // Collects the complaints about the separate fields, so that one reply can name them together.
  Json fields = Json::object();
  auto wid = RequestChecks::requiredText(body, "wid", fields);
  const CampaignEntry* campaign = nullptr;
  if (wid && !accepted(*wid)) {
    fields["wid"] = "is not a widget id of this sandbox";
  } else if (wid) {
    campaign = catalogue_.campaignForWidget(*wid);
    if (campaign == nullptr || !campaign->takesDonations()) {
      fields["wid"] = "the campaign of this widget takes no donations";
      // Cleared so that the currency is not also compared with a campaign that cannot be used.
      campaign = nullptr;
    }
  }
  auto currency = RequestChecks::requiredText(body, "currency", fields);
  if (currency && campaign != nullptr && *currency != campaign->currency) {
    fields["currency"] = "must be " + campaign->currency + ", the currency of the campaign";
  }
  auto amount = RequestChecks::amount(body, "amount", fields);
  // Past this point wid, currency, amount and campaign are used without further tests. That holds
  // as long as each check that yields no value also leaves an entry in fields. owners_.at() finds
  // the widget because accepted() has looked in the same map.
  if (!fields.empty()) {
    a.error(400, "invalid_request", "The donation was not accepted", std::move(fields));
    return;
  }
  // The first page knows no order yet; the confirmation page attaches the real one.
  auto change =
      store_.add(campaign->id, *currency, "widget-" + *wid, *amount, owners_.at(*wid), *wid);
  Json j = api_.donationJson(change);
  // The page's script reads the new id under this name.
  j["donationId"] = change.donation.id;
  a.json(201, j);
}

void WidgetRoutes::cancel(const httplib::Request& req, const std::string& id,
                          RouteAnswer& a) const {
  auto d = store_.find(id);
  // A donation made without a widget has an empty widgetId, and a request without "wid" gives an
  // empty string too; without the empty() test the two would match. An unknown id and one from
  // another widget get the same answer.
  if (!d || d->widgetId.empty() || d->widgetId != req.get_param_value("wid")) {
    a.error(404, "not_found", "No donation of this widget with this id");
    return;
  }
  api_.cancel(id, a);
}

void WidgetRoutes::attachOrder(const httplib::Request& req, const std::string& id,
                               RouteAnswer& a) const {
  auto parsed = a.objectBody(req.body);
  if (!parsed) {
    return;
  }
  Json fields = Json::object();
  auto wid = RequestChecks::requiredText(*parsed, "wid", fields);
  auto order = RequestChecks::requiredText(*parsed, "order", fields);
  auto d = store_.find(id);
  // setOrderCode() must stay last: the tests before it short-circuit, so the order is written only
  // once the donation is known to belong to this widget.
  if (!wid || !order || !d || d->widgetId != *wid || !store_.setOrderCode(id, *order)) {
    a.error(404, "not_found", "No standing donation of this widget with this id", fields);
    return;
  }
  a.json(200, Json{{"donationId", id}, {"order_code", *order}});
}

} // namespace donivera::sandbox
