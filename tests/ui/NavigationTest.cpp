#include "UiTestSupport.h"
#include "config/AppConfig.h"
#include "history/HistoryStore.h"
#include "ui/AppNavigation.h"
#include "ui/HistoryView.h"
#include "ui/HotkeyGuide.h"
#include "ui/MainAppView.h"
#include "ui/MainWindowController.h"
#include "ui/SettingsView.h"
#include "ui/VocabularyView.h"
#include "vocabulary/VocabularyStore.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct RestoreCase {
    const char* name;
    std::optional<QString> stored;
    AppSection expected;
};

class AppNavigationRestoreTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(AppNavigationRestoreTest, RestoresAndWritesBackOneOfTheThreeRawValues)
{
    const RestoreCase& c = GetParam();
    TemporarySettings file;
    if (c.stored) {
        file.settings().setValue(QStringLiteral("mainWindowSection"), *c.stored);
    }
    AppNavigation navigation(file.settings());
    EXPECT_EQ(navigation.selection(), c.expected);
    EXPECT_EQ(file.reopen()->value(QStringLiteral("mainWindowSection")).toString(), AppSections::rawValue(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    StoredValues, AppNavigationRestoreTest,
    ::testing::Values(RestoreCase{"nothingStored", std::nullopt, AppSection::History},
                      RestoreCase{"history", QStringLiteral("history"), AppSection::History},
                      RestoreCase{"vocabulary", QStringLiteral("vocabulary"), AppSection::Vocabulary},
                      RestoreCase{"settings", QStringLiteral("settings"), AppSection::Settings},
                      RestoreCase{"capitalised", QStringLiteral("Settings"), AppSection::History},
                      RestoreCase{"empty", QString(), AppSection::History},
                      RestoreCase{"otherText", QStringLiteral("preferences"), AppSection::History}),
    [](const ::testing::TestParamInfo<RestoreCase>& param) { return std::string(param.param.name); });

TEST(AppNavigation, EveryAssignedSectionIsStoredAtOnceAndAnAbsentOneWritesNothing)
{
    TemporarySettings file;
    AppNavigation navigation(file.settings());
    QSignalSpy changes(&navigation, &AppNavigation::selectionChanged);
    navigation.setSelection(AppSection::Settings);
    EXPECT_EQ(file.reopen()->value(QStringLiteral("mainWindowSection")).toString(), QStringLiteral("settings"));
    navigation.setSelection(std::nullopt);
    EXPECT_EQ(navigation.selection(), std::nullopt);
    EXPECT_EQ(file.reopen()->value(QStringLiteral("mainWindowSection")).toString(), QStringLiteral("settings"));
    EXPECT_EQ(changes.count(), 2);

    // A restart comes back to the last section chosen.
    AppNavigation restarted(file.settings());
    EXPECT_EQ(restarted.selection(), AppSection::Settings);
}

// The whole main window content on real models.
class MainWindowFixture : public ::testing::Test {
protected:
    MainWindowFixture()
        : config(file.settings(), secrets)
        , history(file.folder() + QStringLiteral("/history"), log)
        , vocabulary(file.settings(), log)
        , navigation(file.settings())
    {
    }

    std::unique_ptr<MainAppView> makeView()
    {
        MainAppView::Actions actions;
        actions.onSave = [] { return true; };
        return std::make_unique<MainAppView>(navigation, MainAppView::Models{config, history, vocabulary, permissions},
                                             actions);
    }

    QString storedSection() { return file.reopen()->value(QStringLiteral("mainWindowSection")).toString(); }

    TemporarySettings file;
    RecordingSecretStore secrets;
    FakePermissionsProbe permissions;
    RecordingDiagnosticLog log;
    AppConfig config;
    HistoryStore history;
    VocabularyStore vocabulary;
    AppNavigation navigation;
};

TEST_F(MainWindowFixture, SidebarHasOneTitledSectionWithTheThreeEntriesInOrder)
{
    auto view = makeView();
    QListWidget* sidebar = view->sidebar();
    ASSERT_EQ(sidebar->count(), 3);
    EXPECT_EQ(sidebar->item(0)->text(), QStringLiteral("输入历史"));
    EXPECT_EQ(sidebar->item(1)->text(), QStringLiteral("常用词库"));
    EXPECT_EQ(sidebar->item(2)->text(), QStringLiteral("设置"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(sidebar->item(i)->icon().isNull());
    }
    int headers = 0;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        headers += label->text() == QStringLiteral("声笺输入法") ? 1 : 0;
    }
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(view->minimumSize(), QSize(820, 600));
    QWidget* sidebarColumn = view->findChild<QSplitter*>()->widget(0);
    EXPECT_EQ(sidebarColumn->minimumWidth(), 170);
    EXPECT_EQ(sidebarColumn->maximumWidth(), 230);
    view->resize(940, 700);
    view->show();
    EXPECT_NEAR(sidebarColumn->width(), 190, 2);
}

TEST_F(MainWindowFixture, SidebarAndNavigationFollowEachOtherAndPagesAreMadeAfresh)
{
    auto view = makeView();
    EXPECT_EQ(view->detailSection(), AppSection::History);
    EXPECT_NE(qobject_cast<HistoryView*>(view->detail()), nullptr);

    // A click in the sidebar selects, shows and stores the entry.
    view->sidebar()->item(1)->setSelected(true);
    EXPECT_EQ(navigation.selection(), AppSection::Vocabulary);
    EXPECT_NE(qobject_cast<VocabularyView*>(view->detail()), nullptr);
    EXPECT_EQ(storedSection(), QStringLiteral("vocabulary"));

    // The model drives the sidebar.
    navigation.setSelection(AppSection::Settings);
    ASSERT_EQ(view->sidebar()->selectedItems().size(), 1);
    EXPECT_EQ(view->sidebar()->selectedItems().first()->text(), QStringLiteral("设置"));
    auto* settings = qobject_cast<SettingsView*>(view->detail());
    ASSERT_NE(settings, nullptr);

    // Re-selecting the same entry keeps the page (and its state).
    navigation.setSelection(AppSection::Settings);
    EXPECT_EQ(view->detail(), settings);

    // Deselecting shows history and keeps the stored value.
    view->sidebar()->clearSelection();
    EXPECT_EQ(navigation.selection(), std::nullopt);
    EXPECT_NE(qobject_cast<HistoryView*>(view->detail()), nullptr);
    EXPECT_EQ(storedSection(), QStringLiteral("settings"));
}

// Texts that tell the user which key to press name the shortcut that listens, the saved one: not
// the default, and not one merely picked.
TEST_F(MainWindowFixture, EveryTextNamingTheHotkeyFollowsTheSavedChoice)
{
    config.setApiKey(QStringLiteral("asr-key"));
    auto view = makeView();
    const auto historyHint = [&view] {
        auto* page = qobject_cast<HistoryView*>(view->detail());
        return page != nullptr ? page->emptyStateHint()->text() : QString();
    };
    EXPECT_EQ(historyHint(), QStringLiteral("下一次按一下右侧 Super/Win 键录音后，会自动保存在这里。"));

    navigation.setSelection(AppSection::Settings);
    auto* settings = qobject_cast<SettingsView*>(view->detail());
    ASSERT_NE(settings, nullptr);
    QComboBox* picker = settings->hotkeyPicker();
    const int controlSpace = picker->findText(QStringLiteral("按住 Ctrl + 空格"));
    picker->setCurrentIndex(controlSpace);
    Q_EMIT picker->activated(controlSpace);
    // Picked, not saved: the page still names the key that listens, and says what a save changes.
    EXPECT_EQ(settings->subtitleLabel()->text(),
              QStringLiteral("按一下右侧 Super/Win 键开始录音，再按一下结束并输入文字。"));
    EXPECT_TRUE(
        settings->hotkeyGuide()->helpLabel()->text().endsWith(QStringLiteral("保存后改用“按住 Ctrl + 空格”。")));

    ASSERT_EQ(config.save(), std::nullopt);
    EXPECT_EQ(settings->subtitleLabel()->text(), QStringLiteral("按住 Ctrl + 空格说话，松开结束并输入文字。"));
    EXPECT_EQ(settings->hotkeyGuide()->helpLabel()->text(),
              QStringLiteral("Ctrl + 空格：按住说话，松开结束并识别；快速按一下则持续录音，再按一下结束；录音中按 Esc "
                             "可取消并丢弃本次录音。"));
    for (QLabel* label : settings->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(QStringLiteral("Super/Win"))) << label->text().toStdString();
    }

    navigation.setSelection(AppSection::History);
    EXPECT_EQ(historyHint(), QStringLiteral("下一次按住 Ctrl + 空格录音后，会自动保存在这里。"));
    // Saved again while the history page is on show (a dictation saves too): it follows at once.
    config.setHotkey(HotkeyChoice::RightAlt);
    ASSERT_EQ(config.save(), std::nullopt);
    EXPECT_EQ(historyHint(), QStringLiteral("下一次按住右侧 Alt 键录音后，会自动保存在这里。"));
}

TEST_F(MainWindowFixture, SettingsPageButtonsSwitchTheEntryInPlace)
{
    navigation.setSelection(AppSection::Settings);
    auto view = makeView();
    auto findButton = [&](const QString& title) -> QPushButton* {
        for (QPushButton* button : view->detail()->findChildren<QPushButton*>()) {
            if (button->text() == title) {
                return button;
            }
        }
        return nullptr;
    };
    QPushButton* openHistory = findButton(QStringLiteral("打开输入历史"));
    ASSERT_NE(openHistory, nullptr);
    openHistory->click();
    EXPECT_EQ(navigation.selection(), AppSection::History);
    EXPECT_NE(qobject_cast<HistoryView*>(view->detail()), nullptr);
    EXPECT_EQ(storedSection(), QStringLiteral("history"));

    navigation.setSelection(AppSection::Settings);
    QPushButton* openVocabulary = findButton(QStringLiteral("管理常用词库"));
    ASSERT_NE(openVocabulary, nullptr);
    openVocabulary->click();
    EXPECT_EQ(navigation.selection(), AppSection::Vocabulary);
    EXPECT_NE(qobject_cast<VocabularyView*>(view->detail()), nullptr);
    // The old page goes once its click has finished.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MainWindowFixture, PresentShowsTheSameWindowOnTheRequestedOrRememberedEntry)
{
    auto view = makeView();
    MainWindowController controller(*view, navigation);
    controller.present(AppSection::Vocabulary);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->detailSection(), AppSection::Vocabulary);
    EXPECT_EQ(storedSection(), QStringLiteral("vocabulary"));

    // Closing only hides; presenting without a section reopens on the last entry.
    view->close();
    EXPECT_FALSE(view->isVisible());
    navigation.setSelection(AppSection::Settings);
    controller.present(std::nullopt);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->detailSection(), AppSection::Settings);
}

TEST_F(MainWindowFixture, UnsavedVocabularyTextSurvivesAPageSwitch)
{
    vocabulary.replaceWithMultilineText(QStringLiteral("声笺"));
    navigation.setSelection(AppSection::Vocabulary);
    auto view = makeView();
    auto* page = qobject_cast<VocabularyView*>(view->detail());
    ASSERT_NE(page, nullptr);
    page->editor()->setPlainText(QStringLiteral("声笺\n火山方舟"));

    navigation.setSelection(AppSection::Settings);
    navigation.setSelection(AppSection::History);
    navigation.setSelection(AppSection::Vocabulary);
    page = qobject_cast<VocabularyView*>(view->detail());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->editor()->toPlainText(), QStringLiteral("声笺\n火山方舟"));
    // Kept, not saved behind the user's back.
    EXPECT_EQ(vocabulary.words(), QStringList{QStringLiteral("声笺")});

    // Once saved there is no draft: the next visit shows the saved list.
    page->save();
    navigation.setSelection(AppSection::Settings);
    vocabulary.replaceWithMultilineText(QStringLiteral("豆包"));
    navigation.setSelection(AppSection::Vocabulary);
    page = qobject_cast<VocabularyView*>(view->detail());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->editor()->toPlainText(), QStringLiteral("豆包"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MainWindowFixture, WindowShortcutsOpenHistoryAndSettingsAndQuit)
{
    auto view = makeView();
    MainWindowController controller(*view, navigation);
    int quits = 0;
    controller.installShortcuts([&quits] { ++quits; });
    controller.present(AppSection::Vocabulary);
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Typed inside a page, as a user would.
    QWidget* target = view->detail();
    target->setFocus();

    QTest::keyClick(target, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(navigation.selection(), AppSection::Settings);
    EXPECT_EQ(view->detailSection(), AppSection::Settings);

    QTest::keyClick(view->detail(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(navigation.selection(), AppSection::History);
    EXPECT_EQ(view->detailSection(), AppSection::History);
    EXPECT_EQ(quits, 0);

    QTest::keyClick(view->detail(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
