#include "ui/VocabularyView.h"

#include "UiTestSupport.h"
#include "vocabulary/VocabularyStore.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class VocabularyViewTest : public ::testing::Test {
protected:
    VocabularyViewTest()
        : store(file.settings(), log)
    {
    }

    TemporarySettings file;
    RecordingDiagnosticLog log;
    VocabularyStore store;
};

TEST_F(VocabularyViewTest, EmptyVocabularyShowsAnEmptyEditorAndZeroWords)
{
    VocabularyView view(store);
    EXPECT_TRUE(view.editor()->toPlainText().isEmpty());
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("已保存 0 个词"));
    EXPECT_EQ(view.saveButton()->text(), QStringLiteral("保存词库"));
    EXPECT_EQ(view.minimumSize(), QSize(500, 420));
}

struct SaveCase {
    const char* name;
    QString typed;
    QString cleaned;
    int count;
};

class VocabularySaveTest : public VocabularyViewTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(VocabularySaveTest, SaveStoresTheTextAndShowsTheCleanedList)
{
    const SaveCase& c = GetParam();
    store.replaceWithMultilineText(QStringLiteral("旧词"));
    VocabularyView view(store);
    view.setSaveConfirmationDelay(30ms);
    view.editor()->setPlainText(c.typed);
    view.saveButton()->click();
    EXPECT_EQ(view.editor()->toPlainText(), c.cleaned);
    EXPECT_EQ(store.words().join(QLatin1Char('\n')), c.cleaned);
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("已保存 %1 个词").arg(c.count));
    EXPECT_EQ(view.saveButton()->text(), QStringLiteral("已保存 ✓"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.saveButton()->text() == QStringLiteral("保存词库"); }, 5000));

    // What reached the settings file comes back in a fresh store and a fresh page.
    file.settings().sync();
    VocabularyStore reloaded(*file.reopen(), log);
    VocabularyView reopened(reloaded);
    EXPECT_EQ(reopened.editor()->toPlainText(), c.cleaned);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VocabularySaveTest,
    ::testing::Values(SaveCase{"separatorsAndDuplicates", QStringLiteral("豆包\n火山方舟，豆包；ToDesk"),
                               QStringLiteral("豆包\n火山方舟\nToDesk"), 3},
                      SaveCase{"onlyBlanksAndSeparators", QStringLiteral("  \n，；,;\n\t"), QString(), 0},
                      SaveCase{"surroundingBlanks", QStringLiteral("  张三  \n\n李四 "), QStringLiteral("张三\n李四"),
                               2}),
    [](const ::testing::TestParamInfo<SaveCase>& param) { return std::string(param.param.name); });

TEST_F(VocabularyViewTest, CountFollowsTheSavedListNotTheDraft)
{
    store.replaceWithMultilineText(QStringLiteral("甲\n乙"));
    VocabularyView view(store);
    EXPECT_EQ(view.editor()->toPlainText(), QStringLiteral("甲\n乙"));
    view.editor()->setPlainText(QStringLiteral("甲\n乙\n丙\n丁"));
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("已保存 2 个词"));
    // A change made elsewhere updates the count but leaves the open draft alone.
    store.replaceWithMultilineText(QStringLiteral("戊"));
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("已保存 1 个词"));
    EXPECT_EQ(view.editor()->toPlainText(), QStringLiteral("甲\n乙\n丙\n丁"));
}

TEST_F(VocabularyViewTest, ReturnBreaksTheLineAndTheShortcutSaves)
{
    VocabularyView view(store);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.editor()->setFocus();
    QTest::keyClicks(view.editor(), QStringLiteral("alpha"));
    QTest::keyClick(view.editor(), Qt::Key_Return);
    QTest::keyClicks(view.editor(), QStringLiteral("beta"));
    EXPECT_EQ(view.editor()->toPlainText(), QStringLiteral("alpha\nbeta"));
    EXPECT_TRUE(store.words().isEmpty());
    QTest::keyClick(view.editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(store.words(), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
}

TEST_F(VocabularyViewTest, EachSaveSchedulesItsOwnResetAndTheFirstToFireClears)
{
    VocabularyView view(store);
    view.setSaveConfirmationDelay(40ms);
    view.saveButton()->click();
    view.setSaveConfirmationDelay(60s);
    view.saveButton()->click();
    EXPECT_TRUE(view.saveButton()->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.saveButton()->text() == QStringLiteral("保存词库"); }, 5000));
}

} // namespace
