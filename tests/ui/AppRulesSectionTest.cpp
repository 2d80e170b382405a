#include "ui/AppRulesSection.h"

#include "UiTestSupport.h"
#include "config/AppRulesSettings.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

int rowOf(const QTableWidget& table, const QString& application)
{
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.item(row, AppRulesSection::ApplicationColumn)->text() == application) {
            return row;
        }
    }
    return -1;
}

void choose(QTableWidget& table, int row, int column, int index)
{
    auto* picker = qobject_cast<QComboBox*>(table.cellWidget(row, column));
    ASSERT_NE(picker, nullptr);
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
}

// The built-in rules are the first rows; a typed application is added, changed in its row, kept
// at once and read back; removed again and the built-in table restored.
TEST(AppRulesSection, aRuleIsAddedChangedStoredAndRemoved)
{
    TemporarySettings file;
    AppRulesSettings settings(file.settings());
    settings.noteWindow(WindowIdentity{1, QStringLiteral("org.gnome.TextEditor")});
    AppRulesSection section(settings);
    QTableWidget& table = *section.table();
    EXPECT_EQ(table.rowCount(), AppRules::defaults().rules().size());
    const int konsole = rowOf(table, QStringLiteral("konsole"));
    ASSERT_GE(konsole, 0);
    EXPECT_EQ(qobject_cast<QComboBox*>(table.cellWidget(konsole, AppRulesSection::PasteColumn))->currentText(),
              QStringLiteral("Ctrl+Shift+V"));
    ASSERT_EQ(section.applicationField()->count(), 1);
    EXPECT_EQ(section.applicationField()->itemText(0), QStringLiteral("org.gnome.TextEditor"));

    section.applicationField()->setCurrentText(QStringLiteral("code"));
    section.addButton()->click();
    ASSERT_EQ(rowOf(table, QStringLiteral("code")), 0);
    ASSERT_NO_FATAL_FAILURE(choose(table, 0, AppRulesSection::PasteColumn, 3));       // 仅复制
    ASSERT_NO_FATAL_FAILURE(choose(table, 0, AppRulesSection::PunctuationColumn, 1)); // 半角
    table.item(0, AppRulesSection::SpaceColumn)->setCheckState(Qt::Checked);
    table.item(0, AppRulesSection::PolishColumn)->setCheckState(Qt::Unchecked);

    AppRulesSettings reread(*file.reopen());
    const AppRule code = reread.appRules().ruleFor(QStringLiteral("code"));
    EXPECT_EQ(code.pasteKeys, AppRule::PasteKeys::CopyOnly);
    EXPECT_EQ(code.punctuation, AppRule::Punctuation::HalfWidth);
    EXPECT_TRUE(code.spaceHanLatin);
    EXPECT_FALSE(code.polish);
    EXPECT_TRUE(reread.appRules().ruleFor(QStringLiteral("ToDesk")).remoteDesktop) << "kept for unshown fields";

    table.selectRow(0);
    section.removeButton()->click();
    EXPECT_EQ(rowOf(table, QStringLiteral("code")), -1);
    EXPECT_EQ(settings.appRules(), AppRules::defaults());
    section.resetButton()->click();
    EXPECT_FALSE(file.reopen()->contains(QStringLiteral("appRules")));
}

TEST(AppRulesSection, aBadOrRepeatedNameIsRefusedWithItsReason)
{
    TemporarySettings file;
    AppRulesSettings settings(file.settings());
    AppRulesSection section(settings);
    const int rows = section.table()->rowCount();
    for (const auto& [typed, message] :
         {std::pair{QStringLiteral("编辑器"),
                    QStringLiteral("应用名称只能包含英文字母、数字和 . _ - + 以及中间的空格。")},
          std::pair{QString(), QStringLiteral("请填写应用的窗口类名或 app id。")},
          std::pair{QStringLiteral("Kitty"), QStringLiteral("“kitty”已有规则，请在表中修改。")}}) {
        section.applicationField()->setCurrentText(typed);
        section.addButton()->click();
        EXPECT_EQ(section.message()->text(), message);
        EXPECT_FALSE(section.message()->isHidden());
    }
    EXPECT_EQ(section.table()->rowCount(), rows);
    EXPECT_FALSE(file.reopen()->contains(QStringLiteral("appRules")));
}

// Return in the field adds the rule and goes no further (on the settings page it would save).
TEST(AppRulesSection, returnInTheFieldAddsTheRuleAndStopsThere)
{
    TemporarySettings file;
    AppRulesSettings settings(file.settings());
    QWidget page;
    int returnsReachingThePage = 0;
    class Page final : public QObject {
    public:
        explicit Page(int& count)
            : m_count(count)
        {
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress) {
                ++m_count;
            }
            return false;
        }
        int& m_count;
    } filter(returnsReachingThePage);
    page.installEventFilter(&filter);
    auto* section = new AppRulesSection(settings, &page);
    page.show();
    section->applicationField()->setFocus();
    section->applicationField()->setCurrentText(QStringLiteral("code"));
    QTest::keyClick(section->applicationField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(rowOf(*section->table(), QStringLiteral("code")), 0);
    EXPECT_EQ(returnsReachingThePage, 0);
}

TEST(AppRulesSection, aDamagedStoredTableIsSaidOnThePage)
{
    TemporarySettings file;
    file.settings().setValue(QStringLiteral("appRules"), QStringLiteral("[{\"app\":\"a/b\"},{\"app\":\"code\"}]"));
    AppRulesSettings settings(file.settings());
    AppRulesSection section(settings);
    EXPECT_EQ(section.table()->rowCount(), 1);
    EXPECT_EQ(section.message()->text(), QStringLiteral("保存的应用规则有误，已跳过无法读取的部分。"));
}

} // namespace
