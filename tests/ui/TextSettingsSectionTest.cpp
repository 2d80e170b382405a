#include "ui/TextSettingsSection.h"

#include "UiTestSupport.h"
#include "config/TextSettings.h"
#include "text/OpenCCScriptConverter.h"

#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

void pick(QComboBox& picker, OutputScript script)
{
    const int index = picker.findData(OutputScripts::key(script));
    ASSERT_GE(index, 0);
    picker.setCurrentIndex(index);
    Q_EMIT picker.activated(index);
}

// The choice is kept at once; a damaged value reads as the default.
TEST(TextSettingsSection, TheChoiceIsStoredAndReadBack)
{
    TemporarySettings file;
    file.settings().setValue(QStringLiteral("outputScript"), QStringLiteral("klingon"));
    TextSettings settings(file.settings());
    EXPECT_EQ(settings.outputScript(), OutputScript::Simplified);

    OpenCCScriptConverter converter;
    TextSettingsSection section(settings, [&converter](OutputScript s) { return converter.unavailableReason(s); });
    QComboBox& picker = *section.scriptPicker();
    EXPECT_EQ(picker.currentText(), QStringLiteral("简体（默认）"));
    QStringList labels;
    for (int i = 0; i < picker.count(); ++i) {
        labels << picker.itemText(i);
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("简体（默认）"), QStringLiteral("繁體（臺灣）"),
                                   QStringLiteral("繁體（香港）")}));

    pick(picker, OutputScript::TraditionalHongKong);
    EXPECT_EQ(settings.outputScript(), OutputScript::TraditionalHongKong);
    EXPECT_EQ(file.reopen()->value(QStringLiteral("outputScript")).toString(), QStringLiteral("traditional-hongkong"));
    EXPECT_TRUE(section.scriptProblem()->isHidden()) << "the system's dictionaries are there";
    EXPECT_EQ(TextSettings(file.settings()).outputScript(), OutputScript::TraditionalHongKong);
}

// Without OpenCC's dictionaries the page says the text goes out unconverted.
TEST(TextSettingsSection, MissingDictionariesAreNamed)
{
    TemporarySettings file;
    TextSettings settings(file.settings());
    QTemporaryDir empty;
    OpenCCScriptConverter converter(empty.path());
    TextSettingsSection section(settings, [&converter](OutputScript s) { return converter.unavailableReason(s); });
    EXPECT_TRUE(section.scriptProblem()->isHidden());

    pick(*section.scriptPicker(), OutputScript::TraditionalTaiwan);
    EXPECT_FALSE(section.scriptProblem()->isHidden());
    EXPECT_TRUE(section.scriptProblem()->text().startsWith(
        QStringLiteral("找不到 OpenCC 的转换词典，文字将不作转换，按简体输出。")));
    EXPECT_TRUE(section.scriptProblem()->text().contains(QStringLiteral("s2twp.json")));

    pick(*section.scriptPicker(), OutputScript::Simplified);
    EXPECT_TRUE(section.scriptProblem()->isHidden());
}

} // namespace
