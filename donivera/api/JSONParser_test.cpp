// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/JSONParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "donivera/api/HttpJsonError.h"
#include "donivera/api/RestApi.h"
#include "donivera/api/internal/Utf8.h"

namespace donivera {
namespace {

// Pins down the exact text of the request records, the error document and the UTF-8 repair, byte
// for byte, because the server and the hosts depend on it. Most tests compare a whole document, so
// a moved member or a changed space fails them; the others search for one fragment and print the
// full JSON on failure. The tests share only this constant, the text of a DonorInfo with nothing
// set, and each builds its own records, so they can run in any order.
const std::string kEmptyDonorInfo =
    R"({"donation_id": "", "donor_name": "", "donor_lastname": "", "donor_email": "", )"
    R"("donor_documentNumber": "", "donor_directionType": "", "donor_directionName": "", )"
    R"("donor_directionNumber": "", "donor_stairs": "", "donor_floor": "", "donor_door": "", )"
    R"("donor_phone": "", "donor_postalCode": "", "donor_city": "", "donor_province": "", )"
    R"("donor_country": "", "donor_companyName": ""})";

// The second check shows that a default Donation still writes all its members, with empty texts
// and an amount of 0.
TEST(JSONParser, DonationIsWrittenWithMembersInDeclarationOrder) {
  JSONParser parser;
  EXPECT_EQ(parser.toJson(Donation("c1", "EUR", "o-1", 500)),
            R"({"campaign_id": "c1", "currency": "EUR", "order_code": "o-1", "amount": 500})");
  EXPECT_EQ(parser.toJson(Donation()),
            R"({"campaign_id": "", "currency": "", "order_code": "", "amount": 0})");
}

// The two limits need all 19 digits. A detour through a double would turn 9223372036854775807 into
// 9223372036854775808, and negating the minimum to print its digits would overflow.
TEST(JSONParser, AmountsKeepEveryDigitAndTheirSign) {
  struct Case {
    std::int64_t amount;
    const char* text;
  };
  const Case cases[] = {
      {-1, "-1"},
      {-500, "-500"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        JSONParser().toJson(Donation("c", "EUR", "o", c.amount)),
        std::string(R"({"campaign_id": "c", "currency": "EUR", "order_code": "o", "amount": )") +
            c.text + "}")
        << c.amount;
  }
}

// The expected text is the empty document with three values patched in. The lengths 17, 16 and 23
// cover the name, the colon, the space and the empty quotes, as in the 17 characters of
// "donation_id": "". If a member were missing, `find` would return npos and `replace` would throw,
// which also fails the test.
TEST(JSONParser, DonorInfoAlwaysHasAllSeventeenMembersInTableOrder) {
  EXPECT_EQ(JSONParser().toJson(DonorInfo()), kEmptyDonorInfo);

  // Filling fields in another order, or only some, never moves a member.
  DonorInfo donor;
  // Set from the last member to the first, so that assignment order and declaration order differ.
  donor.donor_companyName = "ACME";
  donor.donor_city = "Madrid";
  donor.donation_id = "d-9";
  std::string expected = kEmptyDonorInfo;
  expected.replace(expected.find(R"("donation_id": "")"), 17, R"("donation_id": "d-9")");
  expected.replace(expected.find(R"("donor_city": "")"), 16, R"("donor_city": "Madrid")");
  expected.replace(expected.find(R"("donor_companyName": "")"), 23,
                   R"("donor_companyName": "ACME")");
  EXPECT_EQ(JSONParser().toJson(donor), expected);
}

TEST(JSONParser, TextsAreEscapedAsJsonStringsAndUtf8PassesUnchanged) {
  struct Case {
    std::string text;
    std::string written;
  };
  // The control character row passes its length of 3, since a plain literal would end at the
  // leading NUL. Byte 0x7f and the slash stay as they are: JSON demands escapes only for the
  // quote, the backslash and characters below 0x20.
  const Case cases[] = {
      {R"(Ana "La Jefa" Ruiz)", R"("Ana \"La Jefa\" Ruiz")"},
      {R"(C:\dir\)", R"("C:\\dir\\")"},
      {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f/ok", "\"\x7f/ok\""},
      {"Müller Ñandú 😀 €", "\"Müller Ñandú 😀 €\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    DonorInfo donor;
    donor.donor_name = c.text;
    const auto json = JSONParser().toJson(donor);
    // The trailing ", " proves that the value ends where expected; donor_name is not the last
    // member, so a separator follows it.
    EXPECT_NE(json.find(R"("donor_name": )" + c.written + ", "), std::string::npos)
        << "text: " << c.text << "\njson: " << json;
  }
}

// The company name is the last member, so its "]}" sits next to the closing quote and brace of the
// object. Only the pair inside the value may shrink; the final brace follows a quote and must
// survive.
TEST(JSONParser, ListPairsAreReplacedAnywhereInTheText) {
  DonorInfo donor;
  donor.donor_companyName = "ACME {[x]}";
  const auto json = JSONParser().toJson(donor);
  EXPECT_NE(json.find(R"("donor_companyName": "ACME [x]"})"), std::string::npos) << json;

  struct Case {
    const char* campaign;
    const char* written;
  };
  // "{[" goes first, then "]}", each in one left-to-right pass.
  const Case cases[] = {
      {"{[]}", "[]"}, {"{{[", "{["}, {"]}}", "]}"}, {"[{x}]", "[{x}]"}, {"{[[", "[["}};
  // "{{[" ending as "{[" shows that a pair formed by a replacement is left alone, and "[{x}]" that
  // the reversed pairs do not count.
  for (const auto& c : cases) {
    EXPECT_EQ(JSONParser().toJson(Donation(c.campaign, "", "", 0)),
              std::string(R"({"campaign_id": ")") + c.written +
                  R"(", "currency": "", "order_code": "", "amount": 0})")
        << c.campaign;
  }
}

TEST(JSONParser, PrettyTextHasOneMemberPerLine) {
  EXPECT_EQ(JSONParser().toJsonPretty(Donation("c1", "EUR", "o-1", -5)),
            "{\n"
            "  \"campaign_id\" : \"c1\",\n"
            "  \"currency\" : \"EUR\",\n"
            "  \"order_code\" : \"o-1\",\n"
            "  \"amount\" : -5\n"
            "}");
  DonorInfo donor;
  donor.donor_companyName = "ACME {[x]}";
  const auto pretty = JSONParser().toJsonPretty(donor);
  // With a start position of 0, `rfind` can match only at the very beginning, so this is a prefix
  // check that does not scan the text.
  EXPECT_EQ(pretty.rfind("{\n  \"donation_id\" : \"\",\n  \"donor_name\" : \"\",\n", 0), 0U)
      << pretty;
  EXPECT_NE(pretty.find("\n  \"donor_companyName\" : \"ACME [x]\"\n}"), std::string::npos)
      << pretty;
}

TEST(HttpJsonError, DocumentCarriesStatusAndTheAnswerTextWhole) {
  HttpJsonError notFound(404);
  notFound.body = R"({"message":"x"})";
  EXPECT_EQ(notFound.toJson(), R"({"error_code": 404, "body": "{\"message\":\"x\"}"})");

  HttpJsonError timeout(408);
  timeout.body = RestApi::TIMEOUT_TEXT;
  // Pins the length of the fixed text, so that an edit to its wording or spacing is noticed here
  // as well.
  EXPECT_EQ(std::string(RestApi::TIMEOUT_TEXT).size(), 61U);
  EXPECT_EQ(
      timeout.toJson(),
      R"({"error_code": 408, "body": "{ \"error\":\"Request Time-out. check your internet connection\"}"})");

  // The error text is the server's, so the request-body list replacements do not touch it.
  HttpJsonError bad(400);
  bad.body = "{[1]}\n";
  EXPECT_EQ(bad.toJson(), R"({"error_code": 400, "body": "{[1]}\n"})");
  EXPECT_EQ(HttpJsonError(204).toJson(), R"({"error_code": 204, "body": ""})");
}

// The number of replacement characters matters as much as their place. A sequence cut short after
// a valid start gives one, so E2 82 becomes a single U+FFFD. Where a byte cannot follow its lead,
// each byte counts alone, so E0 80 AF becomes three.
TEST(Utf8, IllFormedPartsBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // Some literals are split after a hex escape because a following letter such as "b" would
  // otherwise be read as another hex digit.
  const Case cases[] = {
      {"plain {\"a\":1}", "plain {\"a\":1}"},
      {"é€😀", "é€😀"},
      {"a\xff"
       "b",
       "a" + fffd + "b"},
      {"\x80\x80", fffd + fffd},                       // stray continuation bytes
      {"\xC0\xAF", fffd + fffd},                       // overlong "/"
      {"\xE0\x80\xAF", fffd + fffd + fffd},            // overlong, three bytes
      {"\xED\xA0\x80", fffd + fffd + fffd},            // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // past U+10FFFF
      {"\xE2\x82", fffd},                              // truncated at the end
      {"\xE2\x82x", fffd + "x"},                       // truncated in the middle
      {"\xF0\x9F\x98", fffd},                          // truncated four-byte sequence
      {std::string("\0a", 2), std::string("\0a", 2)},
      // Past the eight-byte ASCII steps: a bad byte, a sequence across a step, a cut one.
      {"0123456789\xff"
       "abcdefgh",
       "0123456789" + fffd + "abcdefgh"},
      {"abcdefg\xC3\xA9"
       "0123456789",
       "abcdefg\xC3\xA9"
       "0123456789"},
      {"abcdefghijklmn\xE2\x82", "abcdefghijklmn" + fffd},
      {"\xff"
       "abcdefgh\xff"
       "abcdefgh",
       fffd + "abcdefgh" + fffd + "abcdefgh"},
  };
  for (const auto& c : cases) {
    // Called with an lvalue and then with a temporary, as the result must not depend on how the
    // text is passed in.
    EXPECT_EQ(internal::toValidUtf8(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(internal::toValidUtf8(std::string(c.in)), c.out) << testing::PrintToString(c.in);
  }
}

} // namespace
} // namespace donivera
