#include <gtest/gtest.h>
#include "camera_model.h"
TEST(Placeholder, Builds) { EXPECT_TRUE(vcam::builtinModel("g1")); }
