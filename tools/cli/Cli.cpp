// SPDX-License-Identifier: Apache-2.0
#include "Cli.h"

#include "AnswerWaiter.h"
#include "KeyFolder.h"
#include "RecordJson.h"
#include "RecordTables.h"
#include "SmallFile.h"
#include "Spinner.h"
#include "Terminal.h"
#include "WidgetSession.h"
#include "WidgetToolkits.h"
#include "donivera/api/UrlManager.h"
#include "donivera/core/Diagnostics.h"
#include "donivera/core/Settings.h"
#include "donivera/sdk/DoniveraSDK.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <unistd.h>
#include <vector>

namespace donivera::cli {

namespace {

// The transport gives up on a silent server after 5 s; this only guards against a lost answer.
constexpr std::chrono::seconds kAnswerLimit{60};

void printJson(std::ostream& out, const RecordJson::Json& json) {
  RecordJson::print(out, json);
}

// The time reads well in a shop's records; the random part keeps two donations of one second apart.
std::string defaultOrderCode() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  std::random_device random;
  // The tail is a dash and two zero-padded groups of eight hex digits, 17 characters and the
  // terminator, so 24 bytes leave room.
  char tail[24];
  std::snprintf(tail, sizeof tail, "-%08x%08x", random(), random());
  return "donivera-cli-" +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count()) + tail;
}

// A whole number in [least, most]. CLI11 saturates what overflows and names its limits as
// doubles, 309 digits long: read the text ourselves and say what went wrong in plain numbers.
template <typename T>
CLI::Option* addWholeNumber(CLI::App& command, const std::string& name, T& target, T least,
                            const std::string& description) {
  const T most = std::numeric_limits<T>::max();
  // CLI11 keeps this function and calls it during the parse. It copies the name and the limits but
  // refers to the target, which must therefore outlive the CLI::App.
  auto read = [name, &target, least, most](const std::string& text) {
    std::string range = " (" + std::to_string(least) + " to " + std::to_string(most) + ")";
    T value{};
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and takes no plus sign. It stops at the first character that does
    // not fit, so "5x" leaves stop before end and an empty text gives an error.
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // Two cases share this message: a number too big for T, and one that was read whole but lies
    // below least, such as -1 for --limit, whose least is 0.
    if (error == std::errc::result_out_of_range ||
        (error == std::errc{} && stop == end && value < least)) {
      throw CLI::ValidationError(name, text + " is out of range" + range);
    }
    if (error != std::errc{} || stop != end) {
      throw CLI::ValidationError(name, text + " is not a whole number" + range);
    }
    // Reached only once both checks have passed, so a refused text leaves the target's default as
    // it was.
    target = value;
  };
  // Asking for a std::string makes CLI11 hand over the text as typed and keeps its own number
  // conversion out of the way.
  return command.add_option_function<std::string>(name, read, description)->type_name("INT");
}

// The largest page the API serves; --all asks for pages this big unless --limit says otherwise.
constexpr std::ptrdiff_t kPageSize = 100;
// A server that keeps sending full pages must not keep us walking for ever.
constexpr std::size_t kMostPages = 10000;

// The message of --lang's check and the option's type name spell these codes out by hand, so a new
// language has to be added there too.
const std::vector<std::string> kWidgetLanguages = {"SPA", "ENG"};

std::string withPage(const std::string& what, std::size_t page) {
  return page == 1 ? what : what + " (page " + std::to_string(page) + ")";
}

// Edits (insert, delete, replace, swap two neighbours) from one word to another.
std::size_t editDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the number of edits that turn the first i characters of a into the first j of b.
  // The extra row and column stand for the empty prefixes.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Reaching an empty word from i characters takes i deletions; the row below is the same with
  // insertions.
  for (std::size_t i = 0; i <= a.size(); ++i) {
    d[i][0] = i;
  }
  for (std::size_t j = 0; j <= b.size(); ++j) {
    d[0][j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // The last two characters are swapped neighbours: go back two in both words and pay one
      // edit. For "ngso" and "ngos" this gives d[2][2] + 1 = 1, where replacing both letters would
      // cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The subcommand a mistyped word most likely meant, if one is close enough to guess.
std::string nearest(const std::string& word, const std::vector<std::string>& names) {
  std::string best;
  // At most two edits, and no more than half the word's length. A word of three letters may be off
  // by one, and a single letter has to match exactly, or short words would resemble nearly
  // everything.
  std::size_t bestDistance = std::min<std::size_t>(2, word.size() / 2);
  for (const auto& name : names) {
    if (auto distance = editDistance(word, name); distance <= bestDistance) {
      // The first name within the limit is taken, and a later one must be strictly closer, so a
      // tie goes to the earlier name. For "campain", "campaigns" (2 edits) is found first and then
      // gives way to "campaign" (1 edit).
      if (best.empty() || distance < bestDistance) {
        best = name;
        bestDistance = distance;
      }
    }
  }
  return best;
}

std::vector<std::string> subcommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  // The filter matters: without one CLI11 returns the subcommands found on the command line, not
  // the ones declared.
  for (const auto* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
  }
  return names;
}

std::string versionText() {
  // The API version is the first segment of every path the library builds ("/v3/").
  std::string path = UrlManager().getBasicURLComponents().percentEncodedPath();
  // Dropping the slashes leaves the bare version for the text, "v3" from "/v3/".
  path.erase(std::remove(path.begin(), path.end(), '/'), path.end());
  return std::string("donivera ") + DONIVERA_VERSION + " (Donivera C++ SDK " + DONIVERA_VERSION +
         ", REST API " + path + ")";
}

} // namespace

// Binds the options to members and gives the API subcommands their callbacks. A callback runs
// inside the parse and merely stores action_; run calls that later, once the options have been
// checked and the keys loaded. Nothing is sent while the command line is still being read.
void Cli::declare(CLI::App& app) {
  app.require_subcommand(1);
  // Subcommands inherit this setting when they are created, so it has to come before the first
  // add_subcommand. It lets `donivera ngos --json` work as well as `donivera --json ngos`.
  app.fallthrough();
  auto* prod = app.add_flag("--prod", production_, "use the production API host");
  auto* sandbox = app.add_flag("--sandbox", sandbox_, "use the sandbox API host (the default)");
  prod->excludes(sandbox);
  app.add_option("--keys", keysFile_, "the ApiKeys.plist with API_KEY and WIDGET_ID")
      ->check(CLI::Validator(
          [](std::string& file) {
            // For CLI11 an empty text from a validator means the value is fine, and anything else
            // is the error message. So an empty answer is passed on unchanged and a problem gets
            // the file's name in front.
            auto why = SmallFile::problem(file);
            return why.empty() ? why : file + " " + why;
          },
          ""))
      ->type_name("FILE");
  app.add_flag("--json", json_, "print the answer as JSON");
  app.add_flag("--quiet,-q", quiet_, "print only the ids, one per line");
  app.add_flag("--verbose", verbose_, "show the library's request lines on standard error");

  // ngos and campaigns bind their paging options to the same members. That is no clash, because a
  // run has exactly one subcommand.
  auto paging = [this](CLI::App* command) {
    addWholeNumber<std::ptrdiff_t>(*command, "--offset", offset_, 0, "skip this many");
    addWholeNumber<std::ptrdiff_t>(*command, "--limit", limit_, 0,
                                   "at most this many (with --all: per page)");
    command->add_flag("--all", all_, "walk every page, from --offset on");
  };

  auto* ngos = app.add_subcommand("ngos", "list the NGOs that receive donations");
  paging(ngos);
  ngos->callback([this] { action_ = [this] { return listNgos(); }; });

  auto* campaigns = app.add_subcommand("campaigns", "list the campaigns of an NGO");
  campaigns->add_option("NGO", ngoId_, "the NGO's id")->required();
  paging(campaigns);
  campaigns->callback([this] { action_ = [this] { return listCampaigns(); }; });

  auto* campaign = app.add_subcommand("campaign", "show one campaign of an NGO");
  campaign->add_option("NGO", ngoId_, "the NGO's id")->required();
  campaign->add_option("CAMPAIGN", campaignId_, "the campaign's id")->required();
  campaign->callback([this] {
    action_ = [this] {
      return send("Fetching the campaign",
                  [this](DonorAPI& api) { api.getCampaignDetails(ngoId_, campaignId_); });
    };
  });

  auto* donate = app.add_subcommand("donate", "register a donation to a campaign");
  donate->add_option("--campaign", campaignId_, "the campaign's id")->required();
  // The server judges the sum itself; only what cannot be a number stops here.
  addWholeNumber<std::int64_t>(*donate, "--amount", amount_,
                               std::numeric_limits<std::int64_t>::min(),
                               "the sum, in the currency's smallest unit")
      ->required();
  donate->add_option("--currency", currency_, "the campaign's currency")->capture_default_str();
  donate->add_option("--order", orderCode_, "the order code (default: donivera-cli-TIME-RANDOM)");
  donate->callback([this] {
    action_ = [this] {
      // The code is made when the action runs, so a command line that is refused never gets one.
      // An --order given as an empty text is treated like a missing one.
      if (orderCode_.empty()) {
        orderCode_ = defaultOrderCode();
      }
      Donation donation(campaignId_, currency_, orderCode_, amount_);
      return send("Registering the donation",
                  [donation](DonorAPI& api) { api.addDonation(donation); });
    };
  });

  auto* cancel = app.add_subcommand("cancel", "cancel a donation");
  // An empty id would address the collection itself.
  cancel->add_option("DONATION", donationId_, "the donation's id")
      ->required()
      ->check(CLI::Validator(
          [](std::string& id) {
            return id.empty() ? std::string("the id is empty") : std::string();
          },
          ""));
  cancel->callback([this] {
    action_ = [this] {
      return send("Cancelling the donation",
                  [this](DonorAPI& api) { api.cancelDonation(donationId_); });
    };
  });

  auto* certificate = app.add_subcommand("certificate", "request a donor's tax certificate");
  donorFields_.addOptions(*certificate);
  certificate->callback([this] {
    action_ = [this] {
      // The donor is put together after the parse, when the certificate options have their values.
      // The request then carries its own copy.
      DonorInfo donor = donorFields_.donor();
      return send("Requesting the certificate",
                  [donor](DonorAPI& api) { api.requestCertificate(donor); });
    };
  });
}

void Cli::declareWidget(CLI::App& app) {
  auto* widget = app.add_subcommand("widget", "show the donation widget in a window");
  // The options write straight into widget_, the same object the action hands to
  // WidgetSession::run.
  auto& o = widget_;
  widget->add_option("--step", o.step, "1: the first page, 2: the confirmation page")
      ->check(CLI::Range(1, 2))
      ->capture_default_str();
  // The option is built on a function, so CLI11 cannot read the default from the target. It is
  // passed as text below for the help to show.
  addWholeNumber<std::int64_t>(*widget, "--amount", o.amount,
                               std::numeric_limits<std::int64_t>::min(),
                               "the amount the page offers")
      ->default_str(std::to_string(o.amount));
  widget->add_option("--currency", o.currency, "the currency (default EUR)");
  widget->add_option("--lang", o.lang, "the pages' language: SPA (default) or ENG")
      ->check(CLI::Validator(
          [](std::string& lang) {
            // The comparison is exact: "eng" in small letters is refused.
            if (std::find(kWidgetLanguages.begin(), kWidgetLanguages.end(), lang) !=
                kWidgetLanguages.end()) {
              return std::string();
            }
            return lang + " is not a language of the widget (it has SPA and ENG)";
          },
          ""))
      ->type_name("SPA|ENG");
  widget->add_option("--order", o.orderCode, "the order code the donation is tied to");
  widget->add_option("--name", o.name, "the donor's name, for the confirmation page");
  widget->add_option("--surname", o.surname, "the donor's surname");
  widget->add_option("--address", o.address, "the donor's address");
  widget->add_option("--mail", o.mail, "the donor's e-mail address");
  widget->add_option("--donor-id", o.donorId, "the donor's document number");
  widget->add_option("--api-conf", o.apiConf, "true: the shop ties the order through the API");
  widget->add_option("--screenshot", o.screenshot, "save the page once it is ready")
      ->type_name("FILE.png");
  widget->add_flag("--headless", o.headless,
                   "click the page's donate control by script and end with the donor's status");
  widget->add_option("--timeout", o.timeoutSeconds, "with --headless: give up after this long")
      ->check(CLI::PositiveNumber)
      ->type_name("SECONDS")
      ->capture_default_str();
  std::vector<std::string> toolkits;
  for (const auto& toolkit : widgetToolkits()) {
    toolkits.emplace_back(toolkit.name);
  }
  // A build without any has no window to choose, and so no option.
  if (!toolkits.empty()) {
    // The first toolkit in the list is the default, so the order of widgetToolkits() decides which
    // window opens without --toolkit.
    o.toolkit = toolkits.front();
    widget->add_option("--toolkit", o.toolkit, "the toolkit of the window")
        ->check(CLI::IsMember(toolkits))
        ->capture_default_str();
  }
  widget->callback([this] {
    action_ = [this] {
      // Copied here and not at declaration, because json_ has its value only after the parse.
      widget_.json = json_;
      return WidgetSession::run(widget_);
    };
  });
}

// Adds version and help and writes the footers. It walks the options and subcommands that app has
// at this moment, so it must be called after the other declarations: a subcommand added later
// would get no footer.
void Cli::declareGuidance(CLI::App& app) {
  app.set_version_flag("--version,-V", versionText(), "show the program's and the API's versions");
  auto* version = app.add_subcommand("version", "show the program's and the API's versions");
  version->callback([this] {
    // run skips configure when this is false, so the subcommand works without a key file.
    needsKeys_ = false;
    action_ = [] {
      std::cout << versionText() << '\n';
      return 0;
    };
  });

  auto* help = app.add_subcommand("help", "show the help of the program or of a subcommand");
  help->add_option("SUBCOMMAND", helpTopic_, "the subcommand to explain");
  // The action keeps a reference to app, a local of run. That holds because run calls the action
  // before it returns.
  help->callback([this, &app] {
    needsKeys_ = false;
    action_ = [this, &app] {
      if (helpTopic_.empty()) {
        // app.help() would explain `help` itself, the subcommand chosen.
        std::cout << app.get_formatter()->make_help(&app, "donivera", CLI::AppFormatMode::Normal);
        return 0;
      }
      for (auto* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name() == helpTopic_) {
          // The argument puts the program's name before the subcommand's in the usage line.
          std::cout << sub->help("donivera");
          return 0;
        }
      }
      std::string guess = nearest(helpTopic_, subcommandNames(app));
      // Thrown from inside the action, this reaches the handler in run that prints it as a usage
      // error and returns 2.
      throw UsageError("there is no subcommand " + helpTopic_ +
                       (guess.empty() ? "" : "; did you mean " + guess + "?"));
    };
  });

  // A subcommand's help alone would hide the options that work with every one of them.
  std::string globals = "Options of every subcommand (before or after it):\n";
  for (const auto* option : app.get_options()) {
    // Subcommands have a --help of their own, which their help already lists.
    if (option->get_name() == "--help") {
      continue;
    }
    std::string name = option->get_name(false, true);
    // A flag takes no value, so its expected maximum is 0 and no type is printed after its name.
    if (!option->get_type_name().empty() && option->get_items_expected_max() > 0) {
      name += " " + option->get_type_name();
    }
    // Descriptions line up at column 28 of the name field, with at least two blanks before them.
    // "--prod" is filled up from 6 characters to 28, while a name of 30 would grow to 32 and push
    // its description to the right.
    name.resize(std::max<std::size_t>(name.size() + 2, 28), ' ');
    globals += "  " + name + option->get_description() + "\n";
  }
  const std::string exitCodes =
      "\nExit status: 0 done, 1 the API or the configuration failed, 2 the command line is "
      "wrong, 130 interrupted.\n";
  const std::vector<std::pair<std::string, std::string>> examples = {
      {"ngos", "donivera ngos --limit 5\n  donivera ngos --all --quiet"},
      {"campaigns", "donivera campaigns ngo-aguaviva --all"},
      {"campaign", "donivera campaign ngo-aguaviva cmp-pozos-sahel"},
      {"donate", "donivera donate --campaign cmp-pozos-sahel --amount 500 --currency EUR"},
      {"cancel", "donivera cancel don_e90b852e4a9c1ccf"},
      {"certificate", "donivera certificate --donation don_e90b852e4a9c1ccf --name Ana "
                      "--lastname Pérez \\\n      --email ana@example.org --document-number "
                      "12345678Z\n  donivera certificate --from donor.json"},
      {"widget", "donivera widget --lang ENG --amount 300"},
      {"network", "donivera network sandbox.api.donivera.example --watch"},
      {"help", "donivera help ngos"},
      {"version", "donivera --version"},
  };
  for (auto* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    std::string example;
    // A subcommand that has no entry in the table gets a footer without an example.
    for (const auto& [name, text] : examples) {
      if (name == sub->get_name()) {
        example = "\nExample:\n  " + text + "\n";
      }
    }
    // network answers a question: its status is the answer.
    sub->footer(globals + example +
                (sub->get_name() == "network"
                     ? "\nExit status: 0 HOST (without one, the internet) can be reached, 1 it "
                       "cannot, 2 the command line is wrong.\n"
                     : exitCodes));
  }
  app.footer("Run 'donivera help SUBCOMMAND' (or 'donivera SUBCOMMAND --help') for its options." +
             exitCodes);
}

// Works in two stages. The first declares the options and parses, turning CLI11's errors into a
// usage message with a guess at what was meant. The second checks what the parse cannot, loads the
// keys if the subcommand needs them and calls the stored action_. The result is the exit status:
// the action's own, 1 for a failed configuration or another exception, 2 for a wrong command line.
int Cli::run(int argc, char** argv) {
  Spinner::wipeOnInterrupt();
  // This answer is for standard error. Code that prints to standard output asks Terminal::colour
  // again, since one of the two may be redirected.
  colour_ = Terminal::colour(STDERR_FILENO);
  CLI::App app{"Try the Donivera REST API and widget from the command line.", "donivera"};
  declare(app);
  declareWidget(app);
  NetworkCommand::declare(app, network_)->callback([this] {
    needsKeys_ = false;
    action_ = [this] {
      network_.json = json_;
      return NetworkCommand::run(network_);
    };
  });
  widget_.commandLine.assign(argv, argv + argc);
  // Last of the declarations, because it writes footers for what the others have added.
  declareGuidance(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version as exceptions too, told apart from real errors by an exit
    // code of 0.
    if (e.get_exit_code() == 0) {
      return app.exit(e); // --help, --version
    }
    if (app.get_subcommands().empty()) {
      // The first word that is no option was meant as the subcommand.
      for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // The word after --keys is its value and not a subcommand: in `donivera --keys my.plist
        // ngso` the guess must be made for "ngso". The other options declared for the whole
        // program are flags; a new one that takes a value has to be skipped here as well.
        if (word == "--keys") {
          ++i;
        } else if (!word.empty() && word[0] != '-') {
          std::string guess = nearest(word, subcommandNames(app));
          return usageError(app, "there is no subcommand " + word +
                                     (guess.empty() ? "" : "; did you mean " + guess + "?"));
        }
      }
    }
    // A mistyped option of the subcommand, or of every subcommand.
    for (auto* sub : app.get_subcommands()) {
      // Both the program's and the subcommand's long names are candidates, as either may follow
      // the subcommand. CLI11 stores them without dashes, so these are put back to compare them
      // with what was typed.
      std::vector<std::string> names;
      for (const auto* owner :
           {static_cast<const CLI::App*>(&app), static_cast<const CLI::App*>(sub)}) {
        for (const auto* option : owner->get_options()) {
          for (const auto& name : option->get_lnames()) {
            names.push_back("--" + name);
          }
        }
      }
      // Fallthrough hands what the subcommand does not know to the program.
      for (auto extra : app.remaining(true)) {
        // The value would count as edits: "--limt=5" is cut to "--limt", one edit from "--limit".
        // Without an equals sign the text stays whole.
        extra = extra.substr(0, extra.find('='));
        // The rfind from position 0 tests for a leading "--". Short options and stray words get no
        // guess and end in CLI11's own message below.
        std::string guess = extra.rfind("--", 0) == 0 ? nearest(extra, names) : "";
        if (!guess.empty()) {
          return usageError(app, extra + " is no option of " + sub->get_name() + "; did you mean " +
                                     guess + "?");
        }
      }
    }
    return usageError(app, e.what());
  }
  try {
    // Tested before configure, so a contradictory command line is refused before a key file is
    // opened. It holds for subcommands without keys too.
    if (json_ && quiet_) {
      throw UsageError("--json and --quiet exclude each other");
    }
    // configure has already printed why it failed, so the status is enough here.
    if (needsKeys_ && !configure()) {
      return 1;
    }
    return action_();
  } catch (const UsageError& e) {
    // This handler stands before the general one, so that a usage error ends with status 2 and the
    // hint at --help, not with 1.
    return usageError(app, e.what());
  } catch (const std::exception& e) {
    std::cerr << "donivera: " << Terminal::printable(e.what()) << "\n";
    return 1;
  }
}

// Prints the message on standard error and returns 2 for the caller to pass on. The hint names the
// subcommand if one was parsed: 'donivera ngos --help' after a wrong option of ngos, 'donivera
// --help' when there was none.
int Cli::usageError(CLI::App& app, const std::string& message) const {
  std::string command = "donivera";
  for (const auto* sub : app.get_subcommands()) {
    command += " " + sub->get_name();
  }
  // CLI11's messages repeat what was typed.
  std::string line = "donivera: " + Terminal::printable(message);
  std::cerr << (colour_ ? "\x1b[1;31m" + line + "\x1b[0m" : line) << " (see '" << command
            << " --help')\n";
  return 2;
}

// Sets where the library's lines go, then the folder of the keys, and then starts the SDK, in this
// order: initSdk must find the first two in place. On false the reason has already been printed.
bool Cli::configure() {
  if (verbose_) {
    // The library's lines carry answer bodies as the server sent them.
    setDiagnosticsSink(
        [](std::string_view line) { std::cerr << Terminal::printable(line) << '\n'; });
  } else {
    // An empty sink would restore standard output: this one drops the lines.
    setDiagnosticsSink([](std::string_view) {});
  }
  auto& sdk = DoniveraSDK::sharedInstance();
  // Declared outside the if so that the KeyFolder lives until initSdk has run. Inside, it would be
  // destroyed right after its path was set.
  std::optional<KeyFolder> keys;
  if (!keysFile_.empty()) {
    keys.emplace(keysFile_);
    Settings::setResourceDir(keys->folder().string());
  }
  bool loaded = sdk.initSdk(production_);
  // With --keys the named file is to blame; without it the message tells which directory was
  // searched and how to name a file.
  if (!loaded && keys) {
    std::cerr << "donivera: " << Terminal::printable(keysFile_)
              << " is no key file with the texts API_KEY and WIDGET_ID\n";
  } else if (!loaded) {
    std::cerr << "donivera: no usable ApiKeys.plist in "
              << Terminal::printable(Settings::resourceDir())
              << " (it needs the texts API_KEY and WIDGET_ID); give one with --keys FILE\n";
  }
  return loaded;
}

// Sends one request and turns the library's callback into a return value by blocking on waiter_.
// Requests must go through here one by one, as the waiter holds a single answer. On nullopt the
// message has already been printed; an ApiError counts as an answer and is left to the caller.
std::optional<ListenerAnswer> Cli::ask(const std::string& what,
                                       const std::function<void(DonorAPI&)>& request) {
  // Held in a local so that this handle on the client lasts through the wait, not just through the
  // sending.
  auto api = DoniveraSDK::sharedInstance().getAPIClient(waiter_);
  std::optional<ListenerAnswer> answer;
  {
    // With --verbose the library's lines share standard error: no spinner between them.
    Spinner spinner(what + "…", !verbose_ && Terminal::isTerminal(STDERR_FILENO));
    request(*api);
    answer = waiter_->wait(kAnswerLimit);
  }
  // The spinner's block has closed by now, so this line is not written while it is still turning.
  if (!answer) {
    std::cerr << "donivera: no answer within " << kAnswerLimit.count() << " s\n";
  }
  return answer;
}

// The path of the subcommands that need a single answer; the listings call ask themselves because
// they may need several.
int Cli::send(const std::string& what, const std::function<void(DonorAPI&)>& request) {
  auto answer = ask(what, request);
  return answer ? show(*answer) : 1;
}

int Cli::listNgos() {
  // Pages are collected first and printed once at the end, so a failure on page 3 leaves no half
  // list on standard output.
  std::vector<std::shared_ptr<NGO>> found;
  // With --all, a limit of 0 means the full page size. Without --all, limit_ goes to the server as
  // it is.
  const std::ptrdiff_t limit = all_ && limit_ <= 0 ? kPageSize : limit_;
  std::ptrdiff_t offset = offset_;
  for (std::size_t page = 1; page <= kMostPages; ++page) {
    auto answer = ask(withPage("Listing NGOs", page),
                      [&](DonorAPI& api) { api.getAvailableNGOs(offset, limit); });
    if (!answer) {
      return 1;
    }
    if (const auto* failure = std::get_if<ApiError>(&*answer)) {
      return showError(*failure);
    }
    // std::get throws if the answer is of another kind; run catches that and returns 1.
    const auto& ngos = std::get<std::vector<std::shared_ptr<NGO>>>(*answer);
    found.insert(found.end(), ngos.begin(), ngos.end());
    // No total comes with NGOs: only an empty page says that there are no more.
    if (!all_ || ngos.empty()) {
      break;
    }
    // Moves on by what came, not by what was asked for. If the server cuts a page of 100 down to
    // 40, the next one starts at 40 and nothing is skipped. A negative offset counts as 0.
    offset = std::max<std::ptrdiff_t>(offset, 0) + static_cast<std::ptrdiff_t>(ngos.size());
  }
  auto& out = std::cout;
  if (json_) {
    RecordJson::printList(out, found.size(),
                          [&found](std::size_t i) { return RecordJson::ngo(*found[i]); });
  } else if (quiet_) {
    for (const auto& ngo : found) {
      out << Terminal::printable(ngo->id) << '\n';
    }
  } else if (found.empty() && offset_ > 0) {
    // An empty page does not tell whether there are no NGOs or the offset is past the end, so they
    // are counted. If that fails, the sentence leaves the total out and the status is still 0.
    auto count = countNgos();
    out << "No NGOs from offset " << offset_
        << (count ? ": there are " + std::to_string(*count) + " in all" : std::string()) << ".\n";
  } else if (found.empty()) {
    out << "No NGOs.\n";
  } else {
    RecordTables::ngos(found).print(out, Terminal::outputWidth(), Terminal::colour(STDOUT_FILENO));
  }
  return 0;
}

// Counts by walking from the start, with the count so far as the next offset: pages of 100, 40 and
// 0 give 140. No answer, an API error or reaching kMostPages gives nullopt, since a partial count
// would be wrong.
std::optional<std::size_t> Cli::countNgos() {
  std::size_t count = 0;
  for (std::size_t page = 1; page <= kMostPages; ++page) {
    auto answer = ask(withPage("Counting NGOs", page), [&](DonorAPI& api) {
      api.getAvailableNGOs(static_cast<std::ptrdiff_t>(count), kPageSize);
    });
    const auto* ngos = answer ? std::get_if<std::vector<std::shared_ptr<NGO>>>(&*answer) : nullptr;
    if (ngos == nullptr) {
      return std::nullopt;
    }
    if (ngos->empty()) {
      return count;
    }
    count += ngos->size();
  }
  return std::nullopt;
}

// Walks pages as listNgos does, but campaigns come with a total that can end the walk without one
// more request for an empty page.
int Cli::listCampaigns() {
  CampaignPage found;
  const std::ptrdiff_t limit = all_ && limit_ <= 0 ? kPageSize : limit_;
  std::ptrdiff_t offset = offset_;
  for (std::size_t page = 1; page <= kMostPages; ++page) {
    auto answer = ask(withPage("Listing campaigns", page),
                      [&](DonorAPI& api) { api.getAvailableCampaigns(ngoId_, offset, limit); });
    if (!answer) {
      return 1;
    }
    if (const auto* failure = std::get_if<ApiError>(&*answer)) {
      return showError(*failure);
    }
    const auto& campaigns = std::get<CampaignPage>(*answer);
    found.campaigns.insert(found.campaigns.end(), campaigns.campaigns.begin(),
                           campaigns.campaigns.end());
    // The total of the latest page replaces the earlier one, in case it changed during the walk.
    found.total = campaigns.total;
    // Moved before the test below, which has to count the page just received. With a total of 250
    // and pages of 100 the offset becomes 100, 200 and 250, and the walk ends after the third
    // page.
    offset = std::max<std::ptrdiff_t>(offset, 0) +
             static_cast<std::ptrdiff_t>(campaigns.campaigns.size());
    // A server that sends no total (0) is walked to its first empty page.
    if (!all_ || campaigns.campaigns.empty() ||
        (campaigns.total > 0 && offset >= campaigns.total)) {
      break;
    }
  }
  auto& out = std::cout;
  if (json_) {
    RecordJson::printList(
        out, found.campaigns.size(),
        [&found](std::size_t i) { return RecordJson::campaign(*found.campaigns[i]); }, found.total);
  } else if (quiet_) {
    for (const auto& campaign : found.campaigns) {
      out << Terminal::printable(campaign->id) << '\n';
    }
  } else if (found.campaigns.empty()) {
    // The whole sentence goes through printable because it repeats the NGO's id as it was typed.
    out << Terminal::printable("No campaigns" +
                               (offset_ > 0 ? " from offset " + std::to_string(offset_) : "") +
                               ": " + ngoId_ + " has " + std::to_string(found.total) + " in all.")
        << '\n';
  } else {
    RecordTables::campaigns(found.campaigns)
        .print(out, Terminal::outputWidth(), Terminal::colour(STDOUT_FILENO));
    out << found.campaigns.size() << " of " << found.total << " campaigns\n";
  }
  return 0;
}

// Writes to standard error, in JSON mode too, so that standard output carries nothing but answers.
// It returns 1 in both modes for the caller to pass on.
int Cli::showError(const ApiError& failure) const {
  std::string request(toString(failure.requestType));
  // No answer at all: most often a setting points somewhere wrong, so say where it went.
  const bool unanswered = failure.error->delivery != RequestDelivery::answered;
  // The host and the variable that sets it are picked by the same flag configure gave to initSdk,
  // so the hint names the setting that applies to this run.
  const std::string host = production_ ? Settings::apiHost() : Settings::sandboxApiHost();
  const std::string hostVar = production_ ? Settings::kApiHostVar : Settings::kSandboxApiHostVar;
  const std::string caFile = Settings::caFile();
  if (json_) {
    auto json = RecordJson::error(*failure.error, request);
    // The host and the settings are added only when no answer came; an error the server sent says
    // itself what was wrong.
    if (unanswered) {
      json["host"] = host;
      json["settings"] = {{hostVar, host}, {Settings::kCaFileVar, caFile}};
    }
    printJson(std::cerr, json);
    return 1;
  }
  // Left as constructed for the other requests; certificate errors get the function that maps a
  // member to its option.
  RecordTables::FieldName fieldName;
  if (failure.requestType == RequestType::REQUEST_CERTIFICATE) {
    // The person typed options, not the request's member names.
    fieldName = DonorFields::optionFor;
  }
  std::cerr << RecordTables::error(*failure.error, request, fieldName, colour_);
  if (unanswered) {
    const std::string tried = production_ ? "the API host " : "the sandbox API host ";
    std::cerr << Terminal::printable("  tried " + tried + host + ": check " + hostVar + " and " +
                                     Settings::kCaFileVar + " (" +
                                     (caFile.empty() ? "not set" : caFile) + ")")
              << '\n';
  }
  return 1;
}

// Shared by donate and cancel, whose answers hold the same record. The title appears in the table
// form alone, so --json and --quiet print the same for both.
void Cli::showDonation(const std::string& title, const DonationResponse& donation) const {
  if (json_) {
    printJson(std::cout, RecordJson::donation(donation));
  } else if (quiet_) {
    std::cout << Terminal::printable(donation.id) << '\n';
  } else {
    std::cout << (Terminal::colour(STDOUT_FILENO) ? "\x1b[1;32m" + title + "\x1b[0m" : title)
              << '\n';
    RecordTables::donation(donation).print(std::cout, Terminal::outputWidth(),
                                           Terminal::colour(STDOUT_FILENO));
  }
}

// Prints an answer in the form the options ask for and returns the exit status. NGO lists and
// campaign pages have no branch here: listNgos and listCampaigns print those, and from this method
// they would give no output and 0.
int Cli::show(const ListenerAnswer& answer) const {
  auto width = Terminal::outputWidth();
  auto& out = std::cout;
  // Errors are taken out first, so --quiet does not shorten them and the status 0 at the end is
  // left to the other answers.
  if (const auto* failure = std::get_if<ApiError>(&answer)) {
    return showError(*failure);
  }
  if (const auto* campaign = std::get_if<std::shared_ptr<Campaign>>(&answer)) {
    if (json_) {
      printJson(out, RecordJson::campaign(**campaign));
    } else if (quiet_) {
      out << Terminal::printable((*campaign)->id) << '\n';
    } else {
      RecordTables::campaign(**campaign).print(out, width, Terminal::colour(STDOUT_FILENO));
    }
  } else if (const auto* added = std::get_if<DonationAdded>(&answer)) {
    showDonation("Donation added", *added->donation);
  } else if (const auto* cancelled = std::get_if<DonationCancelled>(&answer)) {
    showDonation("Donation cancelled", *cancelled->donation);
  } else if (const auto* certificate = std::get_if<Certificate>(&answer)) {
    if (json_) {
      printJson(out, {{"request", certificate->request}});
    } else if (quiet_) {
      out << Terminal::printable(certificate->request) << '\n';
    } else {
      out << "Certificate requested: " << Terminal::printable(certificate->request) << '\n';
    }
  }
  return 0;
}

} // namespace donivera::cli
