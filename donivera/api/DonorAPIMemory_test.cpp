// SPDX-License-Identifier: Apache-2.0
// What one answer about the transport's 64 MiB cap costs through the Donor API, the answer's own
// text included: under 1 GiB for the worst shapes of every operation. Each answer is read in a
// fresh process, so that its peak is its own.
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace donivera {
namespace {

struct Peak {
  std::string operation; // the listener operation that received the answer
  double mib = 0;
};

Peak peakOf(const std::string& operation, const std::string& shape) {
  const std::string command = std::string(DONOR_API_PEAK_CHILD) + " " + operation + " " + shape;
  Peak peak;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return peak;
  }
  std::array<char, 64> name{};
  if (std::fscanf(out, "%63s %lf", name.data(), &peak.mib) == 2) {
    peak.operation = name.data();
  }
  const int status = pclose(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << ": " << status;
  return peak;
}

TEST(DonorAPIMemory, TheWorstAnswerOfEveryOperationStaysUnderTheBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory would count in the peak";
#endif
  constexpr double kBoundMiB = 1024;
  struct Row {
    const char* operation;
    const char* shape;
    const char* delivered;
  };
  const Row rows[] = {
      {"ngos", "numbers", "onNGOsReceived"},
      {"ngos", "numbers-error", "onNGOsReceived"},
      {"campaigns", "numbers", "onCampaignsReceived"},
      {"campaigns", "items-error", "onError"},
      {"details", "member-numbers", "onCampaignDetailsReceived"},
      {"details", "numbers-error", "onCampaignDetailsReceived"},
      {"donation", "numbers-error", "onDonationAdded"},
      {"cancel", "numbers-error", "onDonationCancelled"},
      {"certificate", "numbers-error", "onCertificateReceived"},
      {"ngos", "status-numbers", "onError"},
      {"certificate", "status-quotes", "onError"},
  };
  for (const auto& row : rows) {
    const Peak peak = peakOf(row.operation, row.shape);
    EXPECT_EQ(peak.operation, row.delivered) << row.operation << " " << row.shape;
    EXPECT_LT(peak.mib, kBoundMiB) << row.operation << " " << row.shape;
    std::printf("%-12s %-15s %7.1f MiB\n", row.operation, row.shape, peak.mib);
  }
}

} // namespace
} // namespace donivera
