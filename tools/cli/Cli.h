// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "AnswerWaiter.h"
#include "DonorFields.h"
#include "ListenerAnswer.h"
#include "NetworkCommand.h"
#include "WidgetSession.h"
#include "donivera/api/DonorAPI.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace donivera::cli {

/// `donivera`, the command-line host: one REST operation per run, answered as a table or as
/// JSON, or the widget in a window. Exit codes: 0 success, 1 the API or the configuration failed, 2
/// the command line is wrong, 130 interrupted. Built on the library's public interface only, as any
/// host application would be.
class Cli {
public:
  /// Parses the command line, runs the subcommand and returns the exit code.
  int run(int argc, char** argv);

private:
  void declare(CLI::App& app);
  void declareWidget(CLI::App& app);
  /// help, version and the text that every subcommand's --help ends with.
  void declareGuidance(CLI::App& app);
  int usageError(CLI::App& app, const std::string& message) const;
  /// Points the library at the key file and environment chosen; false after reporting why not.
  bool configure();
  /// Sends one request and waits for its answer, with a spinner on a terminal; nothing after
  /// reporting that no answer came.
  std::optional<ListenerAnswer> ask(const std::string& what,
                                    const std::function<void(DonorAPI&)>& request);
  /// ask(), then show().
  int send(const std::string& what, const std::function<void(DonorAPI&)>& request);
  int listNgos();
  int listCampaigns();
  /// How many NGOs there are, page by page; nothing when a page fails.
  std::optional<std::size_t> countNgos();
  int show(const ListenerAnswer& answer) const;
  int showError(const ApiError& error) const;
  void showDonation(const std::string& title, const DonationResponse& donation) const;

  // Global options.
  bool production_ = false;
  bool sandbox_ = false;
  std::string keysFile_;
  bool json_ = false;
  bool verbose_ = false;
  bool quiet_ = false;
  bool colour_ = false;

  // Subcommand arguments.
  std::ptrdiff_t offset_ = -1;
  std::ptrdiff_t limit_ = -1;
  bool all_ = false;
  std::string helpTopic_;
  std::string ngoId_;
  std::string campaignId_;
  std::string donationId_;
  std::string currency_ = "EUR";
  std::string orderCode_;
  std::int64_t amount_ = 0;
  DonorFields donorFields_;
  WidgetOptions widget_;
  NetworkOptions network_;
  bool needsKeys_ = true;
  std::function<int()> action_;
  std::shared_ptr<AnswerWaiter> waiter_ = std::make_shared<AnswerWaiter>();
};

} // namespace donivera::cli
