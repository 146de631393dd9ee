// SPDX-License-Identifier: Apache-2.0
#include "WidgetPages.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

namespace donivera::sandbox {

namespace {

// Builds the two widget pages as complete HTML strings from a PageContext and a table of English
// and Spanish phrases. Each page function settles the language, finds the reason why no donation
// can be made, if there is one, writes the body and collects a cfg object; page() then joins these
// with the shared style and script. Nothing is kept between calls: what the browser needs travels
// in cfg, and the script uses it to call the helpers under /widget/sdk/donations and to report to
// the app.
struct Phrase {
  const char* key;
  const char* eng;
  const char* spa;
};

// The size must equal the number of entries: too small does not compile, and too large leaves
// entries with a null key, which text() and phrases() would then read. The scripts look up some
// keys by name as cfg.t.added, cfg.t.refused and so on, so renaming a key means changing the
// scripts as well. Words in braces are filled in by replaced().
constexpr std::array<Phrase, 28> kPhrases{{
    {"title_initial", "Add a donation", "Añade una donación"},
    {"intro", "Round up your order for a good cause.", "Redondea tu pedido por una buena causa."},
    {"add_label", "Add a donation of {amount} to {campaign}",
     "Añadir una donación de {amount} a {campaign}"},
    {"added", "Thank you! Your donation is added to your order.",
     "¡Gracias! Tu donación se suma a tu pedido."},
    {"removed", "The donation was taken off.", "Se ha retirado la donación."},
    {"unknown_widget", "This widget id is not known to the sandbox.",
     "El sandbox no conoce este identificador de widget."},
    {"no_amount", "There is no amount to donate.", "No hay importe que donar."},
    {"no_campaign", "No campaign takes donations through this widget right now.",
     "Ninguna campaña acepta donaciones por este widget ahora."},
    {"refused", "The donation was not accepted:", "No se ha aceptado la donación:"},
    {"unreachable", "The sandbox could not be reached.",
     "No se ha podido contactar con el sandbox."},
    {"donors", "{n} donors so far", "{n} donantes hasta ahora"},
    {"title_confirm", "Confirm your donation", "Confirma tu donación"},
    {"donor", "Donor", "Donante"},
    {"name", "Name", "Nombre"},
    {"surname", "Surname", "Apellidos"},
    {"address", "Address", "Dirección"},
    {"mail", "E-mail", "Correo electrónico"},
    {"donor_id", "Donor id", "Identificador de donante"},
    {"order", "Order", "Pedido"},
    {"amount", "Amount", "Importe"},
    {"campaign", "Campaign", "Campaña"},
    {"keep", "I confirm my donation", "Confirmo mi donación"},
    {"confirm_button", "Confirm", "Confirmar"},
    {"confirmed", "Donation confirmed. Thank you!", "Donación confirmada. ¡Gracias!"},
    {"none_pending", "No donation was chosen on the first page.",
     "No se eligió ninguna donación en la primera página."},
    {"host_confirms", "Your shop completes the donation with your order.",
     "Tu tienda completa la donación con tu pedido."},
    {"messages", "Messages to the app", "Mensajes a la app"},
    {"no_channel", "No widgetCallback channel here: shown, not sent.",
     "Aquí no hay canal widgetCallback: se muestran, no se envían."},
}};

// Values are escaped here at the point where they join the markup, not earlier, so that nothing is
// escaped twice.
std::string html(const std::string& s) {
  return WidgetPages::escapeMarkup(s);
}

// Changes the first occurrence and leaves the text as it is when there is none: "{n} donors so
// far" with 12 for "{n}" gives "12 donors so far".
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  if (auto pos = s.find(from); pos != std::string::npos) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

// A missing parameter and an empty one look the same to the caller: both give an empty string.
std::string param(const PageContext& ctx, const char* key) {
  auto it = ctx.query.find(key);
  return it == ctx.query.end() ? std::string() : it->second;
}

// Amounts travel in cents; the page shows them the way the donor reads money.
std::string money(std::int64_t cents, const std::string& currency, const std::string& lang) {
  char buf[64];
  // Division gives the whole units and the remainder the cents, with %02lld keeping a leading
  // zero: 1205 becomes "12,05" for SPA and 5 becomes "0.05" for ENG. The amount must not be
  // negative, since the remainder carries a sign of its own.
  std::snprintf(buf, sizeof buf, "%lld%s%02lld", static_cast<long long>(cents / 100),
                lang == "SPA" ? "," : ".", static_cast<long long>(cents % 100));
  return std::string(buf) + " " + currency;
}

// The campaign's texts in the page's language, else English, else whatever comes last.
Json campaignTexts(const CampaignEntry* c, const std::string& lang) {
  // An empty object lets the callers go on using value() with their defaults when there is no
  // campaign.
  if (c == nullptr) {
    return Json::object();
  }
  // Checking for an empty array here is also what makes back() valid at the end.
  auto it = c->json.find("texts");
  if (it == c->json.end() || !it->is_array() || it->empty()) {
    return Json::object();
  }
  // The catalogue marks its texts "es" and "en", while the pages use SPA and ENG.
  const std::string want = lang == "SPA" ? "es" : "en";
  const Json* english = nullptr;
  for (const auto& t : *it) {
    // value() throws on anything but an object, so the entries of "texts" have to be objects.
    if (t.value("language", "") == want) {
      return t;
    }
    // This matters for SPA pages, since an ENG page has already returned at its first "en" entry.
    // With texts in "fr" and "en" a SPA page gets "en"; with "fr" and "de" it gets "de", the last.
    if (t.value("language", "") == "en") {
      english = &t;
    }
  }
  return english != nullptr ? *english : it->back();
}

// Query values end up in this JSON and may hold bytes that are not valid UTF-8. The replace
// handler puts U+FFFD in their place, where the default handler would throw and no page would be
// made.
std::string scriptJson(const Json& j) {
  // Inside a script element "</" would end it early; "<\/" is the same JSON.
  std::string s = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  // "</script>" becomes "<\/script>". The replacement is three characters long, so the search goes
  // on at pos + 3, just behind it.
  for (auto pos = s.find("</"); pos != std::string::npos; pos = s.find("</", pos + 3)) {
    s.replace(pos, 2, "<\\/");
  }
  return s;
}

// The whole table in one language, for the script to use as cfg.t when it changes the note without
// asking the server for text.
Json phrases(const std::string& lang) {
  Json j = Json::object();
  for (const auto& p : kPhrases) {
    j[p.key] = lang == "SPA" ? p.spa : p.eng;
  }
  return j;
}

// Goes into the style element unescaped. The rules for #note and #log depend on the ids that the
// page bodies and page() give their elements.
const char* kStyle = R"(
  body { font-family: system-ui, sans-serif; margin: 0; padding: 16px; color: #1d2b36;
         background: #f6f8f7; }
  .card { background: #fff; border-radius: 12px; padding: 16px; box-shadow: 0 1px 4px #0002; }
  h1 { font-size: 1.2em; margin: 0 0 8px; color: #0b6e4f; }
  .campaign { font-weight: 600; }
  .muted { color: #5b6b76; font-size: 0.9em; }
  label.choice { display: flex; gap: 10px; align-items: center; margin: 14px 0; font-size: 1.05em; }
  input[type=checkbox] { width: 22px; height: 22px; }
  button { background: #0b6e4f; color: #fff; border: 0; border-radius: 8px; padding: 10px 18px;
           font-size: 1em; }
  button:disabled, input:disabled + span { opacity: 0.5; }
  dl { display: grid; grid-template-columns: max-content 1fr; gap: 4px 12px; }
  dt { color: #5b6b76; } dd { margin: 0; }
  #note { min-height: 1.3em; }
  html, body { overflow-x: hidden; }
  main, details { max-width: 34em; margin-left: auto; margin-right: auto; }
  details { margin-top: 16px; }
  summary { cursor: pointer; }
  #log { font-family: ui-monospace, monospace; font-size: 0.8em; padding-left: 18px;
         overflow-wrap: anywhere; }
)";

// Shared by both pages: how a message reaches the app, and what a browser without the channel
// shows instead.
const char* kCommonScript = R"(
  var cfg = JSON.parse(document.getElementById('cfg').textContent);
  var logList = document.getElementById('log');
  var note = document.getElementById('note');
  function channel() {
    try { return window.webkit.messageHandlers.widgetCallback || null; } catch (e) { return null; }
  }
  function post(msg) {
    var ch = channel();
    if (ch) { ch.postMessage(msg); }
    var li = document.createElement('li');
    li.textContent = JSON.stringify(msg);
    logList.appendChild(li);
    document.getElementById('nochannel').hidden = !!ch;
  }
  function status(checked, id) {
    post({widgetId: cfg.wid, checked: checked, donationAmount: cfg.amount, donationId: id});
  }
  function call(method, url, body) {
    var init = {method: method, headers: {'Content-Type': 'application/json'}};
    if (body) { init.body = JSON.stringify(body); }
    return fetch(url, init).then(function (r) {
      return r.json().then(function (j) { return {ok: r.ok, body: j}; });
    });
  }
  function refusal(body) {
    var parts = [];
    var f = (body && body.fields) || {};
    for (var k in f) { parts.push(k + ' ' + f[k]); }
    return cfg.t.refused + ' ' + (parts.join('; ') || (body && body.message) || '');
  }
  function donate() {
    return call('POST', '/widget/sdk/donations',
                {wid: cfg.wid, amount: cfg.amount, currency: cfg.currency});
  }
  function takeBack(id) {
    return call('DELETE', '/widget/sdk/donations/' + encodeURIComponent(id) +
                '?wid=' + encodeURIComponent(cfg.wid));
  }
)";

// The title is escaped here, but body and script go in as they are, so the caller must have
// escaped the values in body. The body has to contain the element with id "note", and cfg must
// have "messages" and "no_channel" under "t", because operator[] on a const Json does not check
// for a missing key.
std::string page(const std::string& lang, const std::string& title, const std::string& body,
                 const Json& cfg, const char* script) {
  // The script elements come last so that getElementById already finds cfg, log and note. The
  // common script and the page's own share one function: the second can use cfg, note, post() and
  // donate() from the first, and neither adds global names.
  return "<!DOCTYPE html>\n<html lang=\"" + std::string(lang == "SPA" ? "es" : "en") +
         "\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         html(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n" + body +
         // What the page told the app, for whoever tests the integration: folded away, so the
         // shopper sees a widget and not its messages.
         "\n<details class=\"muted\"><summary>" + html(cfg["t"]["messages"].get<std::string>()) +
         " <span id=\"nochannel\" hidden>(" + html(cfg["t"]["no_channel"].get<std::string>()) +
         ")</span></summary><ol id=\"log\"></ol></details>\n"
         "<script type=\"application/json\" id=\"cfg\">" +
         scriptJson(cfg) + "</script>\n<script>\n(function () {\n" + kCommonScript + script +
         "\n})();\n</script>\n</body>\n</html>\n";
}

// The whole text has to be one integer: "1250" passes, while "12.50", "12 ", "+5" and an empty
// string fail, as does a number too large for 64 bits. A minus sign is accepted, so the caller
// checks the range. For "12.50" the 12 has already been written to out, which is why the result
// must be tested before out is used.
bool parseAmount(const std::string& text, std::int64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

// The match is exact, so "spa" gives ENG.
std::string WidgetPages::language(const std::string& lang) {
  return lang == "SPA" ? "SPA" : "ENG";
}

// Works in a single pass over the input, so the "&" of an entity it has just written is not
// escaped again. With both kinds of quote covered, the result also fits inside a quoted attribute.
// Bytes of multi-byte UTF-8 characters pass through unchanged.
std::string WidgetPages::escapeMarkup(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// An unknown key comes back as its own text, so a missing phrase shows up on the page under its
// key.
std::string WidgetPages::text(const std::string& language, const std::string& key) {
  for (const auto& p : kPhrases) {
    if (key == p.key) {
      return language == "SPA" ? p.spa : p.eng;
    }
  }
  return key;
}

// The query gives the language ("lang"), the currency ("cur") and the amount in cents ("car"). The
// page is rendered even when no donation is possible; the checkbox is then disabled and the reason
// stands in the note.
std::string WidgetPages::initial(const PageContext& ctx) {
  const std::string lang = language(param(ctx, "lang"));
  const std::string currency = param(ctx, "cur");
  std::int64_t amount = 0;
  // "1250" is accepted as 1250 cents; "0", "-5" and "12.50" are not. Below, amount is used only
  // together with amountOk, since a failed parse can leave a number behind.
  bool amountOk = parseAmount(param(ctx, "car"), amount) && amount > 0;
  Json texts = campaignTexts(ctx.campaign, lang);
  // A campaign without a name in its texts is shown by its id.
  std::string campaignName = texts.value("name", ctx.campaign ? ctx.campaign->id : "");

  std::string problem;
  // The order decides which reason the shopper sees. An unknown widget has a null campaign too, so
  // testing the campaign first would report the wrong problem. The null test must also come before
  // takesDonations().
  if (!ctx.widgetKnown) {
    problem = text(lang, "unknown_widget");
  } else if (ctx.campaign == nullptr || !ctx.campaign->takesDonations()) {
    problem = text(lang, "no_campaign");
  } else if (!amountOk) {
    problem = text(lang, "no_amount");
  }

  std::string body = "<main class=\"card\">\n<h1>" + html(text(lang, "title_initial")) +
                     "</h1>\n<p class=\"muted\">" + html(text(lang, "intro")) + "</p>\n";
  if (ctx.campaign != nullptr) {
    body += "<p class=\"campaign\" id=\"campaign\">" + html(campaignName) + "</p>\n<p>" +
            html(texts.value("resume_short", "")) + "</p>\n<p class=\"muted\" id=\"donors\">" +
            html(replaced(text(lang, "donors"), "{n}", std::to_string(ctx.counters.donors))) +
            "</p>\n";
  }
  // The label is put together as plain text and escaped once as a whole below. Without a valid
  // amount it shows 0.
  std::string label =
      replaced(text(lang, "add_label"), "{amount}", money(amountOk ? amount : 0, currency, lang));
  label = replaced(label, "{campaign}", campaignName);
  body += "<label class=\"choice\"><input type=\"checkbox\" id=\"add\"" +
          std::string(problem.empty() ? "" : " disabled") + "><span id=\"label\">" + html(label) +
          "</span></label>\n<p id=\"note\" class=\"muted\">" + html(problem) + "</p>\n</main>";

  // These are the values the script sends back: donate() posts wid, amount and currency from here,
  // and status() reports wid and amount to the app.
  Json cfg{{"step", 1},
           {"wid", param(ctx, "wid")},
           {"lang", lang},
           {"currency", currency},
           {"amount", amountOk ? amount : 0},
           {"env", param(ctx, "env")},
           {"t", phrases(lang)}};
  // The box stays disabled while a request is running, so a second change cannot overtake the
  // first. A refused donation or a network error puts the tick back to where it was; setting
  // checked from script fires no change event, so this does not start another request. "ready1" is
  // posted last, when the listener is in place.
  const char* script = R"(
  var box = document.getElementById('add');
  var current = '';
  box.addEventListener('change', function () {
    box.disabled = true;
    if (box.checked) {
      donate().then(function (x) {
        box.disabled = false;
        if (!x.ok) { box.checked = false; note.textContent = refusal(x.body); return; }
        current = x.body.donationId;
        note.textContent = cfg.t.added.replace('{id}', current);
        status(true, current);
      }).catch(function () { box.disabled = false; box.checked = false; note.textContent = cfg.t.unreachable; });
    } else {
      takeBack(current).then(function () {
        box.disabled = false;
        current = '';
        note.textContent = cfg.t.removed;
        status(false, '');
      }).catch(function () { box.disabled = false; box.checked = true; note.textContent = cfg.t.unreachable; });
    }
  });
  post('ready1');
)";
  return page(lang, text(lang, "title_initial"), body, cfg, script);
}

// Shows the donation chosen on the first page together with the donor data from the query. Amount
// and currency come from the stored donation, not from the query, so the page shows what was
// really recorded.
std::string WidgetPages::confirm(const PageContext& ctx) {
  const std::string lang = language(param(ctx, "lang"));
  const std::string currency = param(ctx, "cur");
  Json texts = campaignTexts(ctx.campaign, lang);
  std::string campaignName = texts.value("name", ctx.campaign ? ctx.campaign->id : "");
  // ctx.pending is dereferenced only behind this flag.
  const bool pending = ctx.widgetKnown && ctx.pending.has_value();
  const std::int64_t amount = pending ? ctx.pending->amount : 0;

  std::string body = "<main class=\"card\">\n<h1>" + html(text(lang, "title_confirm")) + "</h1>\n";
  // Appends one line to the list, so calls must stay between the dl tags, and their order is the
  // order on the page. The value is escaped but the element id is not, so ids have to be literals.
  auto row = [&](const char* key, const std::string& value, const char* id) {
    body +=
        "<dt>" + html(text(lang, key)) + "</dt><dd id=\"" + id + "\">" + html(value) + "</dd>\n";
  };
  body += "<dl>\n";
  if (ctx.campaign != nullptr) {
    row("campaign", campaignName, "campaign");
  }
  row("amount", pending ? money(amount, ctx.pending->currency, lang) : "-", "amount");
  row("order", param(ctx, "order"), "order");
  row("name", param(ctx, "name"), "name");
  row("surname", param(ctx, "surname"), "surname");
  row("address", param(ctx, "addr"), "address");
  row("mail", param(ctx, "mail"), "mail");
  row("donor_id", param(ctx, "donorId"), "donorId");
  body += "</dl>\n";
  std::string problem = !ctx.widgetKnown ? text(lang, "unknown_widget")
                        : !pending       ? text(lang, "none_pending")
                                         : "";
  // Only the exact text "true" switches this on; "1" or "TRUE" leaves the page to attach the order
  // itself.
  const bool apiConf = param(ctx, "api_conf") == "true";
  // The button stays enabled even without a donation: a click then just tells the app that nothing
  // is checked. A problem takes precedence in the note over the hint that the shop confirms.
  body += "<label class=\"choice\"><input type=\"checkbox\" id=\"keep\"" +
          std::string(pending ? " checked" : " disabled") + "><span>" + html(text(lang, "keep")) +
          "</span></label>\n<button id=\"confirm\">" + html(text(lang, "confirm_button")) +
          "</button>\n<p id=\"note\" class=\"muted\">" +
          html(problem.empty() && apiConf ? text(lang, "host_confirms") : problem) +
          "</p>\n</main>";

  // The script starts from donationId, and an empty one counts as no donation. Clearing the box
  // cancels the donation and ticking it again makes another from amount and currency, whose id
  // replaces the old one. An amount of 0 keeps the box disabled.
  Json cfg{{"step", 2},
           {"wid", param(ctx, "wid")},
           {"lang", lang},
           {"currency", pending ? ctx.pending->currency : currency},
           {"amount", amount},
           {"order", param(ctx, "order")},
           {"apiConf", apiConf},
           {"env", param(ctx, "env")},
           {"donationId", pending ? ctx.pending->id : ""},
           {"t", phrases(lang)}};
  // With api_conf the shop confirms through the API itself; without it the page ties the
  // order code to the donation.
  const char* script = R"(
  var box = document.getElementById('keep');
  var button = document.getElementById('confirm');
  var current = cfg.donationId;
  box.addEventListener('change', function () {
    box.disabled = true;
    var step = box.checked ? donate().then(function (x) {
      if (!x.ok) { box.checked = false; note.textContent = refusal(x.body); return; }
      current = x.body.donationId;
      status(true, current);
    }) : takeBack(current).then(function () {
      current = '';
      note.textContent = cfg.t.removed;
      status(false, '');
    });
    step.catch(function () { note.textContent = cfg.t.unreachable; })
        .then(function () { box.disabled = cfg.amount <= 0; });
  });
  button.addEventListener('click', function () {
    if (!current) { status(false, ''); return; }
    button.disabled = true;
    var tie = cfg.apiConf ? Promise.resolve({ok: true})
        : call('POST', '/widget/sdk/donations/' + encodeURIComponent(current) + '/order',
               {wid: cfg.wid, order: cfg.order});
    tie.then(function (x) {
      if (!x.ok) { button.disabled = false; note.textContent = refusal(x.body); return; }
      note.textContent = cfg.t.confirmed;
      status(true, current);
    }).catch(function () { button.disabled = false; note.textContent = cfg.t.unreachable; });
  });
  post('ready2');
)";
  // After a successful confirmation the button stays disabled; a refusal or network error enables
  // it again for another try.
  return page(lang, text(lang, "title_confirm"), body, cfg, script);
}

} // namespace donivera::sandbox
