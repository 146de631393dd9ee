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
#include "donivera/core/Diagnostics.h"
#include "donivera/core/Settings.h"
#include "donivera/sdk/DoniveraSDK.h"

#include <CLI/CLI.hpp>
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
  auto read = [name, &target, least, most](const std::string& text) {
    std::string range = " (" + std::to_string(least) + " to " + std::to_string(most) + ")";
    T value{};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error == std::errc::result_out_of_range ||
        (error == std::errc{} && stop == end && value < least)) {
      throw CLI::ValidationError(name, text + " is out of range" + range);
    }
    if (error != std::errc{} || stop != end) {
      throw CLI::ValidationError(name, text + " is not a whole number" + range);
    }
    target = value;
  };
  return command.add_option_function<std::string>(name, read, description)->type_name("INT");
}

} // namespace

void Cli::declare(CLI::App& app) {
  app.require_subcommand(1);
  app.fallthrough();
  auto* prod = app.add_flag("--prod", production_, "use the production API host");
  auto* sandbox = app.add_flag("--sandbox", sandbox_, "use the sandbox API host (the default)");
  prod->excludes(sandbox);
  app.add_option("--keys", keysFile_, "the ApiKeys.plist with API_KEY and WIDGET_ID")
      ->check(CLI::Validator(
          [](std::string& file) {
            auto why = SmallFile::problem(file);
            return why.empty() ? why : file + " " + why;
          },
          ""))
      ->type_name("FILE");
  app.add_flag("--json", json_, "print the answer as JSON");
  app.add_flag("--verbose", verbose_, "show the library's request lines on standard error");

  auto paging = [this](CLI::App* command) {
    addWholeNumber<std::ptrdiff_t>(*command, "--offset", offset_, 0, "skip this many");
    addWholeNumber<std::ptrdiff_t>(*command, "--limit", limit_, 0, "at most this many");
  };

  auto* ngos = app.add_subcommand("ngos", "list the NGOs that receive donations");
  paging(ngos);
  ngos->callback([this] {
    action_ = [this] {
      return send("Listing NGOs", [this](DonorAPI& api) { api.getAvailableNGOs(offset_, limit_); });
    };
  });

  auto* campaigns = app.add_subcommand("campaigns", "list the campaigns of an NGO");
  campaigns->add_option("NGO", ngoId_, "the NGO's id")->required();
  paging(campaigns);
  campaigns->callback([this] {
    action_ = [this] {
      return send("Listing campaigns",
                  [this](DonorAPI& api) { api.getAvailableCampaigns(ngoId_, offset_, limit_); });
    };
  });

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
      DonorInfo donor = donorFields_.donor();
      return send("Requesting the certificate",
                  [donor](DonorAPI& api) { api.requestCertificate(donor); });
    };
  });
}

void Cli::declareWidget(CLI::App& app) {
  auto* widget = app.add_subcommand("widget", "show the donation widget in a window");
  auto& o = widget_;
  widget->add_option("--step", o.step, "1: the first page, 2: the confirmation page")
      ->check(CLI::Range(1, 2))
      ->capture_default_str();
  addWholeNumber<std::int64_t>(*widget, "--amount", o.amount,
                               std::numeric_limits<std::int64_t>::min(),
                               "the amount the page offers")
      ->default_str(std::to_string(o.amount));
  widget->add_option("--currency", o.currency, "the currency (default EUR)");
  widget->add_option("--lang", o.lang, "the pages' language: SPA (default) or ENG");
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
    o.toolkit = toolkits.front();
    widget->add_option("--toolkit", o.toolkit, "the toolkit of the window")
        ->check(CLI::IsMember(toolkits))
        ->capture_default_str();
  }
  widget->callback([this] {
    action_ = [this] {
      widget_.json = json_;
      return WidgetSession::run(widget_);
    };
  });
}

int Cli::run(int argc, char** argv) {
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
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      return app.exit(e); // --help
    }
    return usageError(app, e.what());
  }
  try {
    if (needsKeys_ && !configure()) {
      return 1;
    }
    return action_();
  } catch (const UsageError& e) {
    return usageError(app, e.what());
  } catch (const std::exception& e) {
    std::cerr << "donivera: " << Terminal::printable(e.what()) << "\n";
    return 1;
  }
}

int Cli::usageError(CLI::App& app, const std::string& message) const {
  std::string command = "donivera";
  for (const auto* sub : app.get_subcommands()) {
    command += " " + sub->get_name();
  }
  // CLI11's messages repeat what was typed.
  std::cerr << "donivera: " << Terminal::printable(message) << " (see '" << command
            << " --help')\n";
  return 2;
}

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
  std::optional<KeyFolder> keys;
  if (!keysFile_.empty()) {
    keys.emplace(keysFile_);
    Settings::setResourceDir(keys->folder().string());
  }
  bool loaded = sdk.initSdk(production_);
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

int Cli::send(const std::string& what, const std::function<void(DonorAPI&)>& request) {
  auto waiter = std::make_shared<AnswerWaiter>();
  auto api = DoniveraSDK::sharedInstance().getAPIClient(waiter);
  std::optional<ListenerAnswer> answer;
  {
    // With --verbose the library's lines share standard error: no spinner between them.
    Spinner spinner(what + "…", !verbose_ && Terminal::isTerminal(STDERR_FILENO));
    request(*api);
    answer = waiter->wait(kAnswerLimit);
  }
  if (!answer) {
    std::cerr << "donivera: no answer within " << kAnswerLimit.count() << " s\n";
    return 1;
  }
  return show(*answer);
}

int Cli::showError(const ApiError& failure) const {
  std::string request(toString(failure.requestType));
  // No answer at all: most often a setting points somewhere wrong, so say where it went.
  const bool unanswered = failure.error->delivery != RequestDelivery::answered;
  const std::string host = production_ ? Settings::apiHost() : Settings::sandboxApiHost();
  const std::string hostVar = production_ ? Settings::kApiHostVar : Settings::kSandboxApiHostVar;
  const std::string caFile = Settings::caFile();
  if (json_) {
    auto json = RecordJson::error(*failure.error, request);
    if (unanswered) {
      json["host"] = host;
      json["settings"] = {{hostVar, host}, {Settings::kCaFileVar, caFile}};
    }
    printJson(std::cerr, json);
    return 1;
  }
  std::cerr << RecordTables::error(*failure.error, request);
  if (unanswered) {
    const std::string tried = production_ ? "the API host " : "the sandbox API host ";
    std::cerr << Terminal::printable("  tried " + tried + host + ": check " + hostVar + " and " +
                                Settings::kCaFileVar + " (" +
                                (caFile.empty() ? "not set" : caFile) + ")")
              << '\n';
  }
  return 1;
}

void Cli::showDonation(const std::string& title, const DonationResponse& donation) const {
  if (json_) {
    printJson(std::cout, RecordJson::donation(donation));
  } else {
    std::cout << title << '\n';
    RecordTables::donation(donation).print(std::cout, Terminal::outputWidth());
  }
}

int Cli::show(const ListenerAnswer& answer) const {
  auto width = Terminal::outputWidth();
  auto& out = std::cout;
  if (const auto* failure = std::get_if<ApiError>(&answer)) {
    return showError(*failure);
  }
  if (const auto* ngos = std::get_if<std::vector<std::shared_ptr<NGO>>>(&answer)) {
    if (json_) {
      RecordJson::printList(out, ngos->size(),
                            [ngos](std::size_t i) { return RecordJson::ngo(*(*ngos)[i]); });
    } else {
      RecordTables::ngos(*ngos).print(out, width);
    }
  } else if (const auto* page = std::get_if<CampaignPage>(&answer)) {
    if (json_) {
      RecordJson::printList(
          out, page->campaigns.size(),
          [page](std::size_t i) { return RecordJson::campaign(*page->campaigns[i]); }, page->total);
    } else {
      RecordTables::campaigns(page->campaigns).print(out, width);
      out << page->campaigns.size() << " of " << page->total << " campaigns\n";
    }
  } else if (const auto* campaign = std::get_if<std::shared_ptr<Campaign>>(&answer)) {
    if (json_) {
      printJson(out, RecordJson::campaign(**campaign));
    } else {
      RecordTables::campaign(**campaign).print(out, width);
    }
  } else if (const auto* added = std::get_if<DonationAdded>(&answer)) {
    showDonation("Donation added", *added->donation);
  } else if (const auto* cancelled = std::get_if<DonationCancelled>(&answer)) {
    showDonation("Donation cancelled", *cancelled->donation);
  } else if (const auto* certificate = std::get_if<Certificate>(&answer)) {
    if (json_) {
      printJson(out, {{"request", certificate->request}});
    } else {
      out << "Certificate requested: " << Terminal::printable(certificate->request) << '\n';
    }
  }
  return 0;
}

} // namespace donivera::cli
