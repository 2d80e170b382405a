#include "app/HotkeyConflicts.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString fixture(const char* name)
{
    return TestEnvironment::dataPath(QStringLiteral("fcitx5/") + QString::fromLatin1(name));
}

const QString fcitxTakesIt = QStringLiteral("fcitx5 的“切换输入法”快捷键也是");
const QString ibusCaution = QStringLiteral("注意：IBus 等输入法常用 Ctrl + 空格 切换输入法");
const QString plainControlCaution = QStringLiteral("注意：Ctrl + 空格 常是 fcitx5 和 IBus 切换输入法的快捷键");
const QString windowMenuCaution = QStringLiteral("注意：许多桌面用 Alt + 空格 打开窗口菜单");

struct WarningCase {
    const char* name;
    const char* file; // under tests/data/fcitx5; nullptr: no such file
    HotkeyChoice choice;
    QString expectedStart; // empty: no warning at all
};

class HotkeyWarning : public ::testing::TestWithParam<WarningCase> {};

// What the page says under the picker, from fcitx5's real configuration where there is one.
TEST_P(HotkeyWarning, NamesTheConflictItCanSeeOrCautions)
{
    const WarningCase& row = GetParam();
    const QString path = row.file ? fixture(row.file) : QStringLiteral("/nonexistent/fcitx5/config");
    const QString warning = HotkeyConflicts::warning(row.choice, HotkeyConflicts::readFcitx5TriggerKeys(path));
    if (row.expectedStart.isEmpty()) {
        EXPECT_TRUE(warning.isEmpty()) << warning.toStdString();
    } else {
        EXPECT_TRUE(warning.startsWith(row.expectedStart)) << warning.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Configs, HotkeyWarning,
    ::testing::Values(
        WarningCase{"fcitxSwitchesWithControlSpace", "trigger-control-space.conf", HotkeyChoice::ControlSpace,
                    fcitxTakesIt + QStringLiteral(" Ctrl + 空格")},
        // No trigger keys written: fcitx5 uses its own, Ctrl+Space among them.
        WarningCase{"fcitxOnItsBuiltInKeys", "no-hotkey-section.conf", HotkeyChoice::ControlSpace, fcitxTakesIt},
        WarningCase{"fcitxSwitchesWithSomethingElse", "trigger-super-space.conf", HotkeyChoice::ControlSpace,
                    ibusCaution},
        WarningCase{"noFcitxConfig", nullptr, HotkeyChoice::ControlSpace, plainControlCaution},
        // Alt+Space under another fcitx5 section is not its switch key.
        WarningCase{"altSpaceKeysOfOtherSections", "trigger-super-space.conf", HotkeyChoice::AltSpace,
                    windowMenuCaution},
        WarningCase{"altSpaceWithoutFcitx", nullptr, HotkeyChoice::AltSpace, windowMenuCaution},
        WarningCase{"superShiftSpaceAsFcitxSwitch", "trigger-shift-super-space.conf", HotkeyChoice::SuperShiftSpace,
                    fcitxTakesIt + QStringLiteral(" Super + Shift + 空格")},
        WarningCase{"superShiftSpaceFree", "trigger-super-space.conf", HotkeyChoice::SuperShiftSpace, QString()},
        WarningCase{"singleKeysNeverConflictWithAChord", "trigger-control-space.conf", HotkeyChoice::RightSuper,
                    QString()},
        WarningCase{"rightAlt", nullptr, HotkeyChoice::RightAlt, QString()}),
    [](const ::testing::TestParamInfo<WarningCase>& row) { return std::string(row.param.name); });

TEST(HotkeyConflicts, ReadsOnlyTheTriggerSectionWithinItsBounds)
{
    EXPECT_EQ(HotkeyConflicts::fcitx5TriggerKeys(
                  "# comment\r\n[Hotkey/TriggerKeys]\r\n0=Control+space\r\n; note\r\n1=\"Super+space\"\r\n2=\r\n"
                  "not a key line\r\n[Behavior]\r\n0=Alt+space\r\n"),
              (QStringList{QStringLiteral("Control+space"), QStringLiteral("Super+space")}));
    // The section present but empty: the user removed every switch key.
    EXPECT_EQ(HotkeyConflicts::fcitx5TriggerKeys("[Hotkey/TriggerKeys]\n[Behavior]\n"), QStringList());

    QByteArray many = "[Hotkey/TriggerKeys]\n";
    for (int i = 0; i < 100; ++i) {
        many += QByteArray::number(i) + "=Control+F" + QByteArray::number(i) + "\n";
    }
    many += "0=" + QByteArray(HotkeyConflicts::maxKeyLength + 1, 'x') + "\n";
    const QStringList keys = HotkeyConflicts::fcitx5TriggerKeys(many);
    EXPECT_EQ(keys.size(), HotkeyConflicts::maxTriggerKeys);
    EXPECT_EQ(keys.first(), QStringLiteral("Control+F0"));
}

TEST(HotkeyConflicts, OnlyASmallRegularFileIsRead)
{
    QTemporaryDir dir;
    // A folder where the file should be, and a file larger than any real configuration.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("folder")));
    EXPECT_EQ(HotkeyConflicts::readFcitx5TriggerKeys(dir.filePath(QStringLiteral("folder"))), std::nullopt);
    QFile big(dir.filePath(QStringLiteral("big")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write("[Hotkey/TriggerKeys]\n0=Control+space\n");
    big.write(QByteArray(HotkeyConflicts::maxConfigBytes, '#'));
    big.close();
    EXPECT_EQ(HotkeyConflicts::readFcitx5TriggerKeys(big.fileName()), std::nullopt);
    EXPECT_EQ(HotkeyConflicts::readFcitx5TriggerKeys(QString()), std::nullopt);
}

TEST(HotkeyConflicts, ChordsMatchWhateverTheOrderAndCaseOfTheirModifiers)
{
    struct Row {
        HotkeyChoice choice;
        const char* key;
        bool same;
    };
    const Row rows[] = {
        {HotkeyChoice::ControlSpace, "Control+space", true},
        {HotkeyChoice::ControlSpace, "Ctrl+Space", true},
        {HotkeyChoice::ControlSpace, "Control+Shift+space", false},
        {HotkeyChoice::ControlSpace, "space", false},
        {HotkeyChoice::ControlSpace, "Control+F1", false},
        {HotkeyChoice::AltSpace, "Alt+space", true},
        {HotkeyChoice::SuperShiftSpace, "Shift+Super+space", true},
        {HotkeyChoice::SuperShiftSpace, "Super+Shift+space", true},
        {HotkeyChoice::SuperShiftSpace, "Super+space", false},
        {HotkeyChoice::RightSuper, "Super_R", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(HotkeyConflicts::isChord(row.choice, QString::fromLatin1(row.key)), row.same) << row.key;
    }
}

} // namespace
