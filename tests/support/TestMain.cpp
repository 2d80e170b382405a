#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if defined(VOXMERE_TEST_APP_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(VOXMERE_TEST_APP_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    // ctest lists the tests at test time; listing must work without a display.
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
