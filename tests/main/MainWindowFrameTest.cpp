/*
 * Checks that the window's size reaches the settings after a pause in resizing, on request and
 * when the window is destroyed, and that the hint about closing is repeated until it could be
 * given. Every test works on an INI file in its own temporary folder.
 */
#include "main/MainWindowFrame.h"

#include <QCloseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

class MainWindowFrameTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Members are initialised in the order they are declared, so dir has to stand before path, and
    // path before settings.
    QString path = dir.filePath(QStringLiteral("settings.conf"));
    std::unique_ptr<QSettings> settings = std::make_unique<QSettings>(path, QSettings::IniFormat);

    // Qt shares values between QSettings objects on the same file within one process, so no sync
    // is needed before reading. A key not yet written gives an invalid QSize.
    QSize storedSize() const { return QSettings(path, QSettings::IniFormat).value(MainWindowFrame::frameKey).toSize(); }
};

TEST_F(MainWindowFrameTest, ASizeChangeIsStoredOnceItSettlesWithoutAClose)
{
    MainWindowFrame frame(*settings);
    frame.setSizeSaveDelay(20ms);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // Three times the 20 ms delay, so a save set off by showing the window would have happened by
    // now.
    QTest::qWait(60);
    EXPECT_FALSE(storedSize().isValid()); // showing it is no change

    frame.resize(1000, 720);
    frame.resize(1010, 730); // a drag: many steps, one write
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedSize() == QSize(1010, 730); }, 2000));
    EXPECT_TRUE(frame.isVisible());
}

TEST_F(MainWindowFrameTest, ASizeStillWaitingIsStoredWhenTheProgramQuits)
{
    {
        MainWindowFrame frame(*settings);
        // An hour keeps the delayed save from firing during the test, so a stored size can only
        // come from saveSizeNow() or from the window's destruction.
        frame.setSizeSaveDelay(1h);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        frame.resize(990, 710);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.size() == QSize(990, 710); }, 2000));
        frame.saveSizeNow(); // the tray's quit
        EXPECT_EQ(storedSize(), QSize(990, 710));
        frame.resize(995, 715);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.size() == QSize(995, 715); }, 2000));
    } // and the last change when the window goes
    EXPECT_EQ(storedSize(), QSize(995, 715));

    // The next start opens at that size.
    MainWindowFrame again(*settings);
    EXPECT_EQ(again.size(), QSize(995, 715));
}

TEST_F(MainWindowFrameTest, TheFirstCloseSaysOnceThatVoxmereKeepsRunning)
{
    MainWindowFrame frame(*settings);
    int hints = 0;
    // Captured by reference, so setting it to true later changes what the installed hint returns.
    bool hintShown = false; // no tray yet: the hint could not be given
    frame.setCloseHint([&] {
        ++hints;
        return hintShown;
    });
    for (int close = 0; close < 2; ++close) {
        frame.show();
        frame.close();
        EXPECT_FALSE(frame.isVisible());
    }
    EXPECT_EQ(hints, 2); // tried again until it could be said

    hintShown = true;
    for (int close = 0; close < 3; ++close) {
        frame.show();
        frame.close();
    }
    // Two failed tries and one that succeeded make 3; the last two closes add nothing.
    EXPECT_EQ(hints, 3);

    // Remembered across starts.
    MainWindowFrame restarted(*settings);
    int laterHints = 0;
    restarted.setCloseHint([&] { return ++laterHints > 0; });
    restarted.show();
    restarted.close();
    EXPECT_EQ(laterHints, 0);
}

} // namespace
