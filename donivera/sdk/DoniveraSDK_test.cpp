#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/sdk/Environment.h"
#include "donivera/sdk/Settings.h"

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace donivera {
namespace {

namespace fs = std::filesystem;

// Points the resource folder at a fresh temporary folder, optionally holding one fixture as the
// key file.
class KeyFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("donivera-sdk-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Settings::setResourceDir(dir_.string());
  }
  void TearDown() override {
    fs::remove_all(dir_);
    Settings::reset();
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
