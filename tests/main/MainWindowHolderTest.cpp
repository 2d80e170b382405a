/*
 * Checks the life of a main window that is built on first demand, dropped some time after it is
 * closed, and built again when next wanted. The fixture gives the holder a factory that counts its
 * calls and remembers the page it put inside, so a kept window can be told from a new one. Release
 * depends on the event loop, so the tests wait with QTest rather than sleep.
 */
#include "main/MainWindowHolder.h"

#include "ui/AppNavigation.h"

#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr auto releaseDelay = 30ms;

class MainWindowHolderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("settings.conf")), QSettings::IniFormat};
    AppNavigation navigation{settings};
    int made = 0;
    // The page inside the latest window: it must go with its window.
    QPointer<QWidget> content;
    // Declared last because the factory uses the members above. Destruction runs in reverse order,
    // so the holder goes while settings, navigation and content still exist.
    MainWindowHolder holder{[this] {
        ++made;
        auto frame = std::make_unique<MainWindowFrame>(settings);
        // The frame is the page's parent, so deleting the frame deletes the page too and turns
        // content null.
        auto* page = new QWidget(frame.get());
        page->setObjectName(QStringLiteral("page"));
        frame->setContent(page);
        content = page;
        // Built before the frame pointer is moved into Parts, since *frame would be null
        // afterwards. The move leaves the window itself where it is, so a reference to it stays
        // good.
        auto controller = std::make_unique<MainWindowController>(*frame, navigation);
        return MainWindowHolder::Parts{std::move(frame), std::move(controller)};
    }};

    MainWindowHolderTest() { holder.setReleaseDelay(releaseDelay); }
};

TEST_F(MainWindowHolderTest, NothingIsMadeUntilTheWindowIsFirstShown)
{
    QTest::qWait(2 * releaseDelay.count());
    EXPECT_EQ(made, 0);
    EXPECT_EQ(holder.window(), nullptr);

    holder.present(AppSection::Vocabulary);
    ASSERT_NE(holder.window(), nullptr);
    EXPECT_TRUE(holder.window()->isVisible());
    EXPECT_EQ(navigation.selection(), AppSection::Vocabulary);
    EXPECT_EQ(made, 1);
}

// What the user did after the first showing, and whether that window (and its page) is still
// there well after the delay.
TEST_F(MainWindowHolderTest, AClosedWindowIsReleasedAfterTheDelayUnlessItWasWantedAgain)
{
    struct Case {
        const char* name;
        std::function<void(MainWindowHolder&, MainWindowFrame&)> then;
        bool released;
    };
    const Case cases[] = {
        {"closed", [](MainWindowHolder&, MainWindowFrame& frame) { frame.close(); }, true},
        {"closed and shown again at once",
         [](MainWindowHolder& windows, MainWindowFrame& frame) {
             frame.close();
             // The empty optional asks for the window without naming a section.
             windows.present(std::optional<AppSection>());
         },
         false},
        {"closed, shown again and closed again",
         [](MainWindowHolder& windows, MainWindowFrame& frame) {
             frame.close();
             windows.present(AppSection::Settings);
             frame.close();
         },
         true},
        {"left open", [](MainWindowHolder&, MainWindowFrame&) {}, false},
        {"minimised", [](MainWindowHolder&, MainWindowFrame& frame) { frame.showMinimized(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holder.present(AppSection::History);
        // Reset once the window is up, so that made counts only windows built after the row's own
        // step.
        made = 0;
        QPointer<MainWindowFrame> frame = holder.window();
        ASSERT_NE(frame, nullptr);
        QSignalSpy released(&holder, &MainWindowHolder::released);
        c.then(holder, *frame);
        // 120 ms against a release delay of 30 ms, so a row that expects the window to stay has
        // given a release ample time to happen.
        QTest::qWait(4 * releaseDelay.count());
        EXPECT_EQ(frame.isNull(), c.released);
        EXPECT_EQ(content.isNull(), c.released);
        EXPECT_EQ(released.count(), c.released ? 1 : 0);
        // After a release both sides are null; otherwise the holder must still hand out the very
        // same window.
        EXPECT_EQ(holder.window(), frame.data());

        // Wanted again: a window either way, a new one only when the old one went.
        holder.present(AppSection::History);
        ASSERT_NE(holder.window(), nullptr);
        EXPECT_TRUE(holder.window()->isVisible());
        EXPECT_EQ(made, c.released ? 1 : 0);
        // Waits out another release so that the next row starts without a window. If one were left
        // over, its pending release could fall into that row.
        holder.window()->close();
        QTest::qWait(4 * releaseDelay.count());
        ASSERT_EQ(holder.window(), nullptr);
    }
}

TEST_F(MainWindowHolderTest, TheWindowCanBeReadJustBeforeItGoes)
{
    QString seen;
    // Finding the page shows that the callback runs while the window still has its children. A
    // call that came too late would give "no page", and no call at all would leave seen empty.
    holder.setBeforeRelease([&](MainWindowFrame& frame) {
        seen = frame.findChild<QWidget*>(QStringLiteral("page")) != nullptr ? QStringLiteral("page")
                                                                            : QStringLiteral("no page");
    });
    holder.present(AppSection::History);
    holder.window()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder.window() == nullptr; }, 2000));
    EXPECT_EQ(seen, QStringLiteral("page"));
}

} // namespace
