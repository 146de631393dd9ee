// SPDX-License-Identifier: Apache-2.0
#include "SandboxTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace donivera::sandbox::testing {
namespace {

// Drives a running sandbox over HTTP and checks what its two widget pages show and what the
// helpers behind them accept. Page tests fetch HTML through page(), with a query from
// initialQuery() or confirmQuery(), and search the body for text; helper tests post JSON through
// donate() and look at the campaign counters and at later pages. Googletest builds the fixture
// anew for each test, so sb is not shared between tests. Inside one test the order of requests
// matters, because a donation stands until it is cancelled and the confirmation page picks it up.
class WidgetPagesTest : public ::testing::Test {
protected:
  TestSandbox sb;

  httplib::Result page(const std::string& pathAndQuery) { return sb.client()->Get(pathAndQuery); }

  // A fatal ASSERT needs a void function, so a failed connection is only recorded here and gives
  // back a null Json. Refusals are parsed too: pass 400 as expect to read their fields.
  Json donate(const Json& body, int expect = 201) {
    auto res = sb.client()->Post("/widget/sdk/donations", body.dump(), "application/json");
    EXPECT_TRUE(res);
    if (!res) {
      return Json();
    }
    EXPECT_EQ(res->status, expect) << body.dump() << " -> " << res->body;
    return parse(res);
  }

  // The amount travels in car as hundredths of the currency, so the default 250 shows as 2.50 EUR.
  // Both arguments are pasted in as they are, which lets a test send an empty or non-numeric
  // amount.
  static std::string initialQuery(const std::string& lang, const std::string& amount = "250") {
    return "/widget/sdk/initial.html?wid=dnv-sandbox-widget&lang=" + lang +
           "&cur=EUR&car=" + amount + "&env=snd";
  }
  // The name is pasted in unencoded; a caller whose text holds reserved characters must
  // percent-encode it first.
  static std::string confirmQuery(const std::string& lang, const std::string& name = "Lucía") {
    return "/widget/sdk/confirm.html?wid=dnv-sandbox-widget&api_conf=false&lang=" + lang +
           "&order=A-77&cur=EUR&name=" + name +
           "&surname=Gómez&addr=Calle%20Mayor%207&mail=lucia@example.com&donorId=d-9&env=snd";
  }
};

TEST_F(WidgetPagesTest, PagesSpeakTheLanguageAskedForAndFallBackToEnglish) {
  struct Case {
    std::string lang;
    std::vector<std::string> initial, confirm;
  };
  // FRA and the empty string must both give English. The same 250 also checks the number format,
  // 2,50 in Spanish and 2.50 in English. The brackets around Confirm tie the match to the whole
  // text of an element, since "Confirm your donation" would satisfy the bare word.
  const std::vector<Case> cases{
      {"SPA",
       {"Añade una donación", "Comedor escolar en Guatemala", "2,50 EUR", "lang=\"es\""},
       {"Confirma tu donación", "Nombre", "Confirmar"}},
      {"ENG",
       {"Add a donation", "School meals in Guatemala", "2.50 EUR", "lang=\"en\""},
       {"Confirm your donation", "Surname", ">Confirm<"}},
      {"FRA", {"Add a donation", "School meals in Guatemala"}, {"Confirm your donation"}},
      {"", {"Add a donation"}, {"Confirm your donation"}},
  };
  for (const auto& c : cases) {
    auto first = page(initialQuery(c.lang));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("Content-Type"), "text/html; charset=utf-8");
    for (const auto& want : c.initial) {
      EXPECT_NE(first->body.find(want), std::string::npos) << c.lang << ": " << want;
    }
    auto second = page(confirmQuery(c.lang));
    ASSERT_TRUE(second);
    for (const auto& want : c.confirm) {
      EXPECT_NE(second->body.find(want), std::string::npos) << c.lang << ": " << want;
    }
    // The donor's data from the query, shown as given.
    for (const char* want : {"Lucía", "Gómez", "Calle Mayor 7", "lucia@example.com", "A-77"}) {
      // The address is sent as Calle%20Mayor%207, so finding it with blanks shows that the query
      // was decoded.
      EXPECT_NE(second->body.find(want), std::string::npos) << want;
    }
  }
}

TEST_F(WidgetPagesTest, PagesAreSelfContainedAndPostOnTheChannel) {
  for (const std::string& path : {initialQuery("ENG"), confirmQuery("ENG")}) {
    auto res = page(path);
    ASSERT_TRUE(res);
    const std::string& b = res->body;
    // The search covers the whole body, so these may not appear even inside a script string or a
    // comment.
    for (const char* outside : {"src=", "href=", "@import", "url(", "<link", "<iframe"}) {
      EXPECT_EQ(b.find(outside), std::string::npos) << path << " has " << outside;
    }
    EXPECT_NE(b.find("messageHandlers.widgetCallback"), std::string::npos);
    // Matches the script's text literally: renaming or reordering these message fields fails here
    // even if the script still runs.
    EXPECT_NE(b.find("widgetId: cfg.wid, checked: checked, donationAmount: cfg.amount, "
                     "donationId: id"),
              std::string::npos);
  }
  EXPECT_NE(page(initialQuery("ENG"))->body.find("post('ready1')"), std::string::npos);
  EXPECT_NE(page(confirmQuery("ENG"))->body.find("post('ready2')"), std::string::npos);
}

TEST_F(WidgetPagesTest, QueryValuesCannotBreakOutOfThePage) {
  // Decodes to a closing script tag, a complete script calling alert(1), then a double and a
  // single quote.
  const std::string evil = "%3C%2Fscript%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E%22%27";
  auto res = page(confirmQuery("ENG", evil) + "&cur=" + evil);
  ASSERT_TRUE(res);
  const std::string& b = res->body;
  EXPECT_EQ(b.find("<script>alert"), std::string::npos);
  // The name must still be shown in escaped form; without this check a page that simply dropped it
  // would pass.
  EXPECT_NE(b.find("&lt;/script&gt;&lt;script&gt;alert(1)"), std::string::npos);
  // A browser ends a script at the first closing tag, even inside a string literal, so a name
  // copied raw into a script would raise this count.
  std::size_t scripts = 0;
  for (auto pos = b.find("</script>"); pos != std::string::npos;
       pos = b.find("</script>", pos + 1)) {
    ++scripts;
  }
  EXPECT_EQ(scripts, 2u) << "only the page's own config and code end a script";
}

TEST_F(WidgetPagesTest, ThePageScriptsParse) {
  // The shell's lookup exits non-zero when node is absent, and the test is then skipped rather
  // than failed.
  if (std::system("command -v node >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "node is not installed";
  }
  TempDir dir;
  for (const std::string& path : {initialQuery("SPA"), confirmQuery("ENG")}) {
    std::string b = page(path)->body;
    // With the newline in the search text, this finds the first script whose opening tag ends its
    // line.
    const std::string open = "<script>\n";
    auto start = b.find(open);
    ASSERT_NE(start, std::string::npos);
    auto end = b.find("</script>", start);
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // node reads it. With --check node parses without running, so browser objects need not exist.
    std::ofstream(dir.file("page.js")) << b.substr(start + open.size(), end - start - open.size());
    EXPECT_EQ(std::system(("node --check " + dir.file("page.js")).c_str()), 0) << path;
  }
}

TEST_F(WidgetPagesTest, ThePageHelperMakesDonationsTheApiKnows) {
  // The last check compares the counters with this snapshot as a whole, so both donations made
  // below must be cancelled by then.
  const Json before =
      parse(sb.get("/v3/ngos/ngo-aulasabiertas/campaigns/cmp-comedor-escolar"))["counters"][0];
  Json made = donate({{"wid", "dnv-sandbox-widget"}, {"amount", 250}, {"currency", "EUR"}});
  std::string id = made["donationId"];
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(made["id"], id);
  Json during =
      parse(sb.get("/v3/ngos/ngo-aulasabiertas/campaigns/cmp-comedor-escolar"))["counters"][0];
  EXPECT_EQ(during["donors"], before["donors"].get<int>() + 1);

  // The confirmation page picks up the donation the first page made.
  auto confirm = page(confirmQuery("ENG"));
  // The query carries no donation id; the page route looks the donation up by widget id.
  EXPECT_NE(confirm->body.find("\"donationId\":\"" + id + "\""), std::string::npos);
  EXPECT_NE(confirm->body.find("2.50 EUR"), std::string::npos);
  EXPECT_NE(confirm->body.find(" checked>"), std::string::npos);

  // Must precede the cancellation, whose answer is where the order code is read back. The donation
  // was stored with widget-dnv-sandbox-widget as its code, so A-77 there shows the replacement.
  auto tie = sb.client()->Post("/widget/sdk/donations/" + id + "/order",
                               Json{{"wid", "dnv-sandbox-widget"}, {"order", "A-77"}}.dump(),
                               "application/json");
  ASSERT_EQ(tie->status, 200) << tie->body;

  auto cert = sb.post("/v3/certificates", Json{{"donation_id", id},
                                               {"donor_name", "Lucía"},
                                               {"donor_lastname", "Gómez"},
                                               {"donor_email", "lucia@example.com"},
                                               {"donor_documentNumber", "12345678Z"}}
                                              .dump());
  EXPECT_EQ(cert->status, 201) << cert->body;
  auto cancelled = sb.del("/v3/donations/" + id);
  ASSERT_EQ(cancelled->status, 200);
  EXPECT_EQ(parse(cancelled)["order_code"], "A-77");

  confirm = page(confirmQuery("ENG"));
  EXPECT_NE(confirm->body.find("No donation was chosen on the first page."), std::string::npos);
  EXPECT_NE(confirm->body.find("\"donationId\":\"\""), std::string::npos);

  // Taking it back from the page works for its own widget only.
  std::string again =
      donate({{"wid", "dnv-sandbox-widget"}, {"amount", 100}, {"currency", "EUR"}})["donationId"];
  // The refused call must leave the donation standing, or the next one, with the right wid, could
  // not answer 200.
  EXPECT_EQ(sb.client()->Delete("/widget/sdk/donations/" + again + "?wid=other")->status, 404);
  EXPECT_EQ(
      sb.client()->Delete("/widget/sdk/donations/" + again + "?wid=dnv-sandbox-widget")->status,
      200);
  EXPECT_EQ(
      parse(sb.get("/v3/ngos/ngo-aulasabiertas/campaigns/cmp-comedor-escolar"))["counters"][0],
      before);
}

TEST_F(WidgetPagesTest, ThePageHelperRefusesWhatTheApiWould) {
  // Each body is wrong in one way, and field is the name the answer must report. Amounts are whole
  // hundredths, so 2.5 is refused just as 0 is.
  for (const auto& [body, field] : std::vector<std::pair<Json, std::string>>{
           {{{"wid", "nobody"}, {"amount", 250}, {"currency", "EUR"}}, "wid"},
           {{{"amount", 250}, {"currency", "EUR"}}, "wid"},
           {{{"wid", "dnv-sandbox-widget"}, {"amount", 250}, {"currency", "USD"}}, "currency"},
           {{{"wid", "dnv-sandbox-widget"}, {"amount", 0}, {"currency", "EUR"}}, "amount"},
           {{{"wid", "dnv-sandbox-widget"}, {"amount", 2.5}, {"currency", "EUR"}}, "amount"}}) {
    EXPECT_TRUE(donate(body, 400)["fields"].contains(field)) << body.dump();
  }
  EXPECT_EQ(sb.client()->Post("/widget/sdk/donations", "nope", "application/json")->status, 400);
  EXPECT_EQ(sb.client()->Get("/widget/sdk/donations")->status, 405);
}

TEST_F(WidgetPagesTest, AnUnknownWidgetOrAmountShowsWhyAndOffersNothing) {
  auto res = page("/widget/sdk/initial.html?wid=nobody&lang=SPA&cur=EUR&car=250&env=snd");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("El sandbox no conoce este identificador de widget."),
            std::string::npos);
  EXPECT_NE(res->body.find("id=\"add\" disabled"), std::string::npos);
  for (const std::string amount : {"0", "-5", "abc", ""}) {
    res = page(initialQuery("ENG", amount));
    EXPECT_NE(res->body.find("There is no amount to donate."), std::string::npos) << amount;
    EXPECT_NE(res->body.find("id=\"add\" disabled"), std::string::npos) << amount;
  }
  // Counterpart with the default 250: without it, a page whose button is permanently disabled
  // would pass the checks above.
  res = page(initialQuery("ENG"));
  EXPECT_EQ(res->body.find("id=\"add\" disabled"), std::string::npos);
}

} // namespace
} // namespace donivera::sandbox::testing
