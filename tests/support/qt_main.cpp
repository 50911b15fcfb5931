// main() of the widget tests: a real QApplication on the offscreen platform
// (unless the caller chose another, e.g. xcb under Xvfb).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
#ifdef SL_TEST_ENVIRONMENT
    // What a test's users meet (their screen, their locale), in place before
    // the application reads it: "NAME=value" entries, an empty value unsets.
    for (const char* setting : {SL_TEST_ENVIRONMENT}) putenv(const_cast<char*>(setting));
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never the recent list in the home folder of whoever runs the tests.
    ::setenv("XDG_DATA_HOME", SONOLITH_TEST_DATA_HOME, 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
