#include <gtest/gtest.h>

#include "donivera/sdk/DoniveraSDK.h"

TEST(DoniveraSDK, placeholder) { EXPECT_FALSE(donivera::DoniveraSDK().productionMode()); }
