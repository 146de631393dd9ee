// SPDX-License-Identifier: Apache-2.0
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/sdk/Environment.h"
#include "donivera/core/Settings.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace donivera {
namespace {

namespace fs = std::filesystem;

// Points the resource folder at a fresh temporary folder, optionally holding one fixture as the
// key file, and leaves nothing of it behind.
class KeyFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A parameterised test's name holds a '/', which must not become a folder of its own.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() / ("donivera-sdk-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Settings::setResourceDir(dir_.string());
  }
  void TearDown() override {
    fs::remove_all(dir_);
    Settings::reset();
    EXPECT_FALSE(fs::exists(dir_));
  }

  void useKeyFile(const std::string& fixture) {
    fs::copy_file(fs::path(DONIVERA_SOURCE_DIR) / "donivera/sdk/testdata" / fixture,
                  dir_ / "ApiKeys.plist", fs::copy_options::overwrite_existing);
  }

  fs::path dir_;
};

TEST(DoniveraSDKState, StartsInSandboxWithEmptyTexts) {
  DoniveraSDK sdk;
  EXPECT_FALSE(sdk.productionMode());
  EXPECT_EQ(sdk.getKey(), "");
  EXPECT_EQ(sdk.getWidgetId(), "");
  EXPECT_FALSE(DoniveraSDK::sharedInstance().productionMode());
  EXPECT_EQ(getStringMode(), "snd");
  EXPECT_EQ(&DoniveraSDK::sharedInstance(), &DoniveraSDK::sharedInstance());
}

TEST(DoniveraSDKState, StringModeFollowsTheSharedFlagLive) {
  auto& shared = DoniveraSDK::sharedInstance();
  shared.setProductionMode(true);
  EXPECT_EQ(getStringMode(), "prod");
  shared.setProductionMode(false);
  EXPECT_EQ(getStringMode(), "snd");
}

struct KeyFileCase {
  const char* fixture; // nullptr: no key file at all
  bool loaded;
  const char* key;      // expected API key afterwards
  const char* widgetId; // expected widget identifier afterwards
};

class KeyFileCases : public KeyFileTest, public ::testing::WithParamInterface<KeyFileCase> {};

TEST_P(KeyFileCases, InitSdkLoadsWhatTheFileHolds) {
  const auto& c = GetParam();
  if (c.fixture != nullptr) {
    useKeyFile(c.fixture);
  }
  DoniveraSDK sdk;
  sdk.setKEY("previous key");
  sdk.setWidgetId("previous wid");

  EXPECT_EQ(sdk.initSdk(true), c.loaded);
  EXPECT_TRUE(sdk.productionMode()) << "the mode is set even when the keys fail to load";
  EXPECT_EQ(sdk.getKey(), c.key);
  EXPECT_EQ(sdk.getWidgetId(), c.widgetId);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, KeyFileCases,
    ::testing::Values(
        // Text is kept exactly, trailing blank included.
        KeyFileCase{"both_keys.plist", true, "sk_test_xml 42 ", "W9"},
        KeyFileCase{"both_keys_binary.plist", true, "sk_test_binary", "WB1"},
        // The key is already replaced when the widget identifier fails.
        KeyFileCase{"missing_widget_id.plist", false, "sk_only_key", "previous wid"},
        KeyFileCase{"number_widget_id.plist", false, "sk_number_wid", "previous wid"},
        KeyFileCase{"array_top_level.plist", false, "previous key", "previous wid"},
        KeyFileCase{"not_a_plist.plist", false, "previous key", "previous wid"},
        KeyFileCase{nullptr, false, "previous key", "previous wid"}),
    [](const auto& info) {
      std::string name = info.param.fixture ? info.param.fixture : "no_file";
      for (auto& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
          ch = '_';
        }
      }
      return name;
    });

TEST_F(KeyFileTest, EmptyOrUnreadableFileFails) {
  { std::ofstream(dir_ / "ApiKeys.plist").flush(); }
  DoniveraSDK sdk;
  EXPECT_FALSE(sdk.initSdk(false));
  fs::remove(dir_ / "ApiKeys.plist");
  fs::create_directory(dir_ / "ApiKeys.plist"); // a folder where the file should be
  EXPECT_FALSE(sdk.initSdk(false));
  EXPECT_EQ(sdk.getKey(), "");
}

// Bytes read by this process so far, by the kernel's count.
std::uint64_t bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string field;
  std::uint64_t value = 0;
  while (io >> field >> value) {
    if (field == "rchar:") {
      return value;
    }
  }
  return 0;
}

// What a host may find where its key file should be must end in false, not in an exception out of
// initSdk nor in reading gigabytes.
TEST_F(KeyFileTest, FilesThatAreNoKeyFileFailWithoutThrowingOrReadingThemWhole) {
  const fs::path keyFile = dir_ / "ApiKeys.plist";
  const auto valid = [] {
    std::ifstream in(fs::path(DONIVERA_SOURCE_DIR) / "donivera/sdk/testdata/both_keys.plist");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  ASSERT_NE(valid.find("</plist>"), std::string::npos);

  DoniveraSDK sdk;
  // A real key file, padded past the size a key file can have.
  { std::ofstream(keyFile) << valid << std::string(std::size_t{1} << 20, ' '); }
  EXPECT_FALSE(sdk.initSdk(false));
  EXPECT_EQ(sdk.getKey(), "");

  // 2 GiB without a byte on disk: refused by its size alone.
  fs::remove(keyFile);
  { std::ofstream(keyFile) << valid; }
  fs::resize_file(keyFile, std::uintmax_t{2} << 30);
  const auto before = bytesReadSoFar();
  EXPECT_FALSE(sdk.initSdk(false));
  EXPECT_LT(bytesReadSoFar() - before, std::uint64_t{4} << 20);

  // A file whose every read fails with EIO.
  fs::remove(keyFile);
  fs::create_symlink("/proc/self/mem", keyFile);
  EXPECT_NO_THROW(EXPECT_FALSE(sdk.initSdk(false)));
  EXPECT_EQ(sdk.getKey(), "");
}

TEST_F(KeyFileTest, ValueForAPIKeyReadsAnyTextKeyAndFailsOnAbsentOnes) {
  useKeyFile("both_keys.plist");
  DoniveraSDK sdk;
  auto other = sdk.valueForAPIKey("OTHER");
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, "ä & more");
  auto absent = sdk.valueForAPIKey("NOPE");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), DoniveraSDK::SDKError::ReadPlistError);
  EXPECT_EQ(std::hash<DoniveraSDK::SDKError>{}(absent.error()), 0u);
}

TEST_F(KeyFileTest, TheFileIsReadAfreshAtEveryCall) {
  useKeyFile("both_keys.plist");
  DoniveraSDK sdk;
  EXPECT_EQ(*sdk.valueForAPIKey("WIDGET_ID"), "W9");
  useKeyFile("both_keys_binary.plist");
  EXPECT_EQ(*sdk.valueForAPIKey("WIDGET_ID"), "WB1");
}

TEST_F(KeyFileTest, LaterWriteWins) {
  useKeyFile("both_keys.plist");
  DoniveraSDK sdk;
  sdk.setKEY("set in code");
  ASSERT_TRUE(sdk.initSdk(false));
  EXPECT_EQ(sdk.getKey(), "sk_test_xml 42 ");
  sdk.setKEY("set in code");
  EXPECT_EQ(sdk.getKey(), "set in code");
}

// Requests read the key and the mode on background threads while the host writes them.
// Under the tsan preset a plain field would be reported here.
TEST(DoniveraSDKConcurrency, FieldsAreSafeToReadWhileWritten) {
  auto& sdk = DoniveraSDK::sharedInstance();
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; !stop.load(); ++i) {
        sdk.setKEY(std::string(64, static_cast<char>('a' + (i + w) % 26)));
        sdk.setWidgetId("wid-" + std::to_string(i));
        sdk.setProductionMode(i % 2 == 0);
      }
    });
  }
  std::vector<std::thread> readers;
  std::atomic<long> torn{0};
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        auto key = sdk.getKey();
        if (!key.empty() && key.find_first_not_of(key[0]) != std::string::npos) {
          ++torn;
        }
        (void)sdk.getWidgetId();
        auto mode = getStringMode();
        if (mode != "snd" && mode != "prod") {
          ++torn;
        }
      }
    });
  }
  for (auto& t : readers) {
    t.join();
  }
  stop = true;
  for (auto& t : writers) {
    t.join();
  }
  EXPECT_EQ(torn.load(), 0);
  sdk.setProductionMode(false);
}

} // namespace
} // namespace donivera
