/*
 * Checks how per-application rules are looked up, validated, turned into JSON and kept in
 * settings. The plain tests work on AppRules tables in memory, and a parameterised suite feeds
 * damaged documents to fromJson. The fixture tests go through AppRulesSettings on an INI file in a
 * temporary directory, where a second settings object on the same path sees what the first one
 * stored. Trouble while reading comes back as a problem text, which can accompany a usable table.
 */
#include "config/AppRulesSettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class AppRulesSettingsTest : public ::testing::Test {
protected:
    // Each call opens the same path, so a test checks persistence by letting the first object go
    // out of scope, which writes its changes out, and calling this again.
    std::unique_ptr<QSettings> settings()
    {
        return std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    }
    // googletest builds a new fixture for each test, so each one starts with an empty directory
    // and no stored table.
    QTemporaryDir m_dir;
};

TEST(AppRules, lookupIsExactFirstThenCaseInsensitiveUnlessTheRuleForbidsIt)
{
    const AppRules defaults = AppRules::defaults();
    EXPECT_EQ(defaults.ruleFor(QStringLiteral("Konsole")).pasteKeys, AppRule::PasteKeys::CtrlShiftV);
    EXPECT_TRUE(defaults.ruleFor(QStringLiteral("ToDesk")).remoteDesktop);
    // The case-insensitive fallback would find "ToDesk" here; its rule opts out, so the name gets
    // the plain rule.
    EXPECT_FALSE(defaults.ruleFor(QStringLiteral("todesk")).remoteDesktop);
    EXPECT_EQ(defaults.ruleFor(QStringLiteral("firefox")), AppRule{});
    EXPECT_EQ(defaults.ruleFor(QString()), AppRule{});

    AppRule lower;
    lower.application = QStringLiteral("code");
    lower.polish = false;
    AppRule upper;
    upper.application = QStringLiteral("Code");
    const AppRules both({lower, upper});
    // "Code" takes the second rule although "code" comes earlier and matches when case is ignored,
    // so the exact pass has to cover the whole table first. "CODE" has no exact match and falls
    // back to the earlier entry, whose polish is false.
    EXPECT_TRUE(both.ruleFor(QStringLiteral("Code")).polish);
    EXPECT_FALSE(both.ruleFor(QStringLiteral("CODE")).polish);
}

TEST(AppRules, typedNamesAreValidated)
{
    EXPECT_EQ(AppRules::applicationError(QStringLiteral("org.gnome.TextEditor")), std::nullopt);
    EXPECT_EQ(AppRules::applicationError(QStringLiteral("st-256color")), std::nullopt);
    EXPECT_EQ(AppRules::applicationError(QStringLiteral("Google Chrome")), std::nullopt);
    // Two spaces count as nothing filled in, so this message wins over the one about characters,
    // which a leading space before a name gets below.
    EXPECT_EQ(*AppRules::applicationError(QStringLiteral("  ")), QStringLiteral("请填写应用的窗口类名或 app id。"));
    EXPECT_EQ(*AppRules::applicationError(QString(101, QLatin1Char('a'))), QStringLiteral("应用名称最长 100 个字符。"));
    for (const QString& bad : {QStringLiteral("代码"), QStringLiteral("a/b"), QStringLiteral("a\nb"),
                               QStringLiteral(" code"), QStringLiteral("a\"b")}) {
        EXPECT_EQ(*AppRules::applicationError(bad),
                  QStringLiteral("应用名称只能包含英文字母、数字和 . _ - + 以及中间的空格。"))
            << bad.toStdString();
    }
}

TEST(AppRules, aTableGoesThroughItsStoredFormUnchanged)
{
    AppRule rule;
    rule.application = QStringLiteral("code");
    rule.pasteKeys = AppRule::PasteKeys::CopyOnly;
    rule.punctuation = AppRule::Punctuation::HalfWidth;
    rule.spaceHanLatin = true;
    rule.polish = false;
    // Starting from the built-in rules sends those through the JSON as well, including the one
    // that forbids matching without regard to case.
    QList<AppRule> rules = AppRules::defaults().rules();
    rules.append(rule);
    const AppRules table(rules);
    EXPECT_EQ(AppRules::fromJson(table.toJson()), table);
}

struct StoredCase {
    const char* name;
    QByteArray json;
    // The applications read, in order; nothing when the document cannot be read at all.
    std::optional<QStringList> applications;
};

class DamagedStoredRules : public ::testing::TestWithParam<StoredCase> {};

TEST_P(DamagedStoredRules, areReadAsFarAsTheyAreValid)
{
    QString problem;
    const std::optional<AppRules> rules = AppRules::fromJson(GetParam().json, &problem);
    // Both sides must agree on whether there is a table before either is dereferenced; a document
    // that cannot be read must also explain itself.
    ASSERT_EQ(rules.has_value(), GetParam().applications.has_value()) << problem.toStdString();
    if (!rules) {
        EXPECT_FALSE(problem.isEmpty());
        return;
    }
    QStringList applications;
    for (const AppRule& rule : rules->rules()) {
        applications.append(rule.application);
    }
    EXPECT_EQ(applications, *GetParam().applications);
}

// The first three documents are refused as a whole. In the others only the bad entries are
// dropped: of "a/b", an empty name and "code" twice, a single "code" remains.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedStoredRules,
    ::testing::Values(StoredCase{"truncated", R"([{"app":"code","paste":"ctrl-v"})", std::nullopt},
                      StoredCase{"not_a_list", R"({"app":"code"})", std::nullopt},
                      StoredCase{"over_the_size_limit", QByteArray(AppRules::maxStoredBytes + 1, ' '), std::nullopt},
                      StoredCase{"entries_that_are_not_rules", R"([1, "x", null, [], {"app":"code"}])",
                                 QStringList{"code"}},
                      StoredCase{"bad_and_repeated_names",
                                 R"([{"app":"a/b"},{"app":""},{"app":"code"},{"app":"code"}])", QStringList{"code"}},
                      StoredCase{"empty_list", "[]", QStringList{}}),
    [](const ::testing::TestParamInfo<StoredCase>& param) { return std::string(param.param.name); });

TEST(AppRules, wrongTypesAreReadAsThePlainRule)
{
    // An unusable value costs only its own field, not the entry. The number 0 is not taken as
    // false, so polish stays at its default of true.
    const std::optional<AppRules> rules =
        AppRules::fromJson(R"([{"app":"code","paste":"ctrl-x","halfWidth":"yes","polish":0}])");
    ASSERT_TRUE(rules);
    AppRule plain;
    plain.application = QStringLiteral("code");
    // value(0) gives a default rule for an empty list, so a dropped entry fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(rules->rules().value(0), plain);
}

TEST(AppRules, aTableIsReadUpToItsLimit)
{
    QByteArray json = "[";
    // Writes five entries more than the limit, with distinct names so that none is dropped as a
    // repeat.
    for (int i = 0; i < AppRules::maxRules + 5; ++i) {
        json += (i ? "," : "") + QStringLiteral(R"({"app":"a%1"})").arg(i).toUtf8();
    }
    json += "]";
    QString problem;
    const std::optional<AppRules> rules = AppRules::fromJson(json, &problem);
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->rules().size(), AppRules::maxRules);
    // Unlike an unreadable document, a cut-off table is returned together with a problem text.
    EXPECT_FALSE(problem.isEmpty());
}

TEST_F(AppRulesSettingsTest, nothingStoredIsTheBuiltInTableAndAChangeIsKept)
{
    {
        auto file = settings();
        AppRulesSettings rules(*file);
        EXPECT_EQ(rules.appRules(), AppRules::defaults());
        AppRule rule;
        rule.application = QStringLiteral("code");
        rule.punctuation = AppRule::Punctuation::HalfWidth;
        EXPECT_EQ(rules.setAppRules(AppRules({rule})), std::nullopt);
        // Refusing a table must leave the stored one alone; the reread below still finds the
        // single "code" rule.
        EXPECT_EQ(rules.setAppRules(AppRules({rule, rule})), QStringLiteral("“code”已有规则。"));
        AppRule bad;
        bad.application = QStringLiteral("a/b");
        EXPECT_TRUE(rules.setAppRules(AppRules({bad})).has_value());
    }
    auto file = settings();
    AppRulesSettings reread(*file);
    EXPECT_EQ(reread.appRules().rules().size(), 1);
    EXPECT_EQ(reread.appRules().ruleFor(QStringLiteral("code")).punctuation, AppRule::Punctuation::HalfWidth);
    EXPECT_EQ(reread.problem(), QString());
    reread.resetToDefaults();
    // Resetting removes the key instead of storing a copy of the built-in table.
    EXPECT_FALSE(file->contains(QStringLiteral("appRules")));
}

// A value edited by hand into something unreadable: the program starts with the built-in rules.
TEST_F(AppRulesSettingsTest, anUnreadableStoredTableGivesTheBuiltInRules)
{
    {
        // Written past AppRulesSettings, because setAppRules takes a table and could not produce
        // broken JSON.
        auto file = settings();
        file->setValue(QStringLiteral("appRules"), QStringLiteral("[{\"app\":"));
    }
    auto file = settings();
    AppRulesSettings rules(*file);
    EXPECT_EQ(rules.appRules(), AppRules::defaults());
    EXPECT_TRUE(rules.problem().endsWith(QStringLiteral("the built-in rules are used")));
}

TEST_F(AppRulesSettingsTest, theWindowsDictatedIntoAreOfferedNewestFirstAndBounded)
{
    auto file = settings();
    AppRulesSettings rules(*file);
    for (int i = 0; i < AppRulesSettings::maxRecentApplications + 3; ++i) {
        rules.noteWindow(WindowIdentity{quint64(i + 1), QStringLiteral("app%1").arg(i)});
    }
    rules.noteWindow(WindowIdentity{1, QStringLiteral("app5")});
    // A name that fails validation is not noted; otherwise it would stand first instead of "app5".
    rules.noteWindow(WindowIdentity{1, QStringLiteral("bad/name")});
    EXPECT_EQ(rules.recentApplications().size(), AppRulesSettings::maxRecentApplications);
    EXPECT_EQ(rules.recentApplications().first(), QStringLiteral("app5"));
}

} // namespace
