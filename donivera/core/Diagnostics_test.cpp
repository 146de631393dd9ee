// SPDX-License-Identifier: Apache-2.0
#include "donivera/core/Diagnostics.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace donivera {
namespace {

TEST(Diagnostics, LinesFromManyThreadsArriveWholeAndInOrderPerThread) {
  // Deliberately unsynchronised: the sink is promised one call at a time.
  std::vector<std::string> lines;
  setDiagnosticsSink([&](std::string_view line) { lines.emplace_back(line); });
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        writeDiagnosticLine("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                            std::string(100, 'x'));
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  setDiagnosticsSink(nullptr);

  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::map<int, int> next;
  for (const auto& line : lines) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    EXPECT_EQ(i, next[t]++) << line;
    EXPECT_EQ(line.substr(line.size() - 100), std::string(100, 'x'));
  }
}

TEST(Diagnostics, DefaultSinkIsStandardOutput) {
  ::testing::internal::CaptureStdout();
  writeDiagnosticLine("hello from the library");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "hello from the library\n");
}

TEST(Diagnostics, PiecesMakeOneLineOnTheSinkAndOnStandardOutput) {
  const std::string big(100'000, 'b'); // longer than the joining storage is kept for
  std::vector<std::string> lines;
  setDiagnosticsSink([&](std::string_view line) { lines.emplace_back(line); });
  writeDiagnosticLine({"body = ", big});
  writeDiagnosticLine({"a", "", "b"});
  writeDiagnosticLine({});
  setDiagnosticsSink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"body = " + big, "ab", ""}));

  ::testing::internal::CaptureStdout();
  writeDiagnosticLine({"request: ", "GET_NGOS"});
  writeDiagnosticLine({"x", "", "y"});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "request: GET_NGOS\nxy\n");
}

} // namespace
} // namespace donivera
