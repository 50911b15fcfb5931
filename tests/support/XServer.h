#pragma once
// For tests built with tests/support/xvfb_main.cpp.
#include <gtest/gtest.h>

namespace sltest {
// True when the tests run on the xcb platform of their own Xvfb.
bool HaveXServer();
}  // namespace sltest
