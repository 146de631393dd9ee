#include <gtest/gtest.h>
TEST(UrlManager, placeholder) {}
