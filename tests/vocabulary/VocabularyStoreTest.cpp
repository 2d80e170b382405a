#include "vocabulary/VocabularyStore.h"

#include "support/fakes/RecordingDiagnosticLog.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString key = QStringLiteral("personalVocabulary");

class VocabularyStoreTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    RecordingDiagnosticLog m_log;

    QString settingsPath() const { return m_dir.filePath(QStringLiteral("settings.conf")); }
    std::unique_ptr<QSettings> openSettings() const
    {
        return std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat);
    }
};

TEST_F(VocabularyStoreTest, SplitsNormalisesStoresAndLogs)
{
    struct Case {
        const char* name;
        QString text;
        QStringList words;
    };
    const Case cases[] = {
        {"separators and a duplicate",
         QStringLiteral("豆包\nVoxmere，豆包；ToDesk"),
         {QStringLiteral("豆包"), QStringLiteral("Voxmere"), QStringLiteral("ToDesk")}},
        {"CRLF lines",
         QStringLiteral("张三\r\n李四\r\n\r\n王五\r\n"),
         {QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五")}},
        {"only blanks and separators", QStringLiteral("  \n,，;；\n\t\u3000\n\r"), {}},
        {"case kept, padded repeat dropped",
         QStringLiteral("Qt\nQT\n  Qt  \nqt"),
         {QStringLiteral("Qt"), QStringLiteral("QT"), QStringLiteral("qt")}},
        {"canonical duplicate", QStringLiteral("caf\u00e9\ncafe\u0301"), {QStringLiteral("caf\u00e9")}},
        {"other line breaks",
         QStringLiteral("a\u2028b\u2029c\u0085d\u000be\u000cf"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e"),
          QStringLiteral("f")}},
        {"inner spaces stay",
         QStringLiteral(" Visual Studio Code ;GPT-4o"),
         {QStringLiteral("Visual Studio Code"), QStringLiteral("GPT-4o")}},
    };
    for (const Case& c : cases) {
        m_log.clear();
        auto settings = openSettings();
        VocabularyStore store(*settings, m_log);
        QSignalSpy changed(&store, &VocabularyStore::wordsChanged);
        store.replaceWithMultilineText(c.text);

        EXPECT_EQ(store.words(), c.words) << c.name;
        EXPECT_EQ(changed.count(), 1) << c.name;
        EXPECT_EQ(m_log.lines(), QStringList{QStringLiteral("vocabulary saved words=%1").arg(c.words.size())})
            << c.name;
        // Written through to the file: a fresh settings object on it and a fresh store read the same list.
        auto reread = openSettings();
        EXPECT_EQ(reread->value(key).toStringList(), c.words) << c.name;
        EXPECT_TRUE(reread->contains(key)) << c.name;
        VocabularyStore reloaded(*reread, m_log);
        EXPECT_EQ(reloaded.words(), c.words) << c.name;
    }
}

TEST_F(VocabularyStoreTest, LoadingNormalisesWhatIsStoredWithoutWritingBack)
{
    {
        auto settings = openSettings();
        settings->setValue(
            key, QStringList{QStringLiteral(" 豆包 "), QString(), QStringLiteral("豆包"), QStringLiteral("Voxmere")});
    }
    auto settings = openSettings();
    VocabularyStore store(*settings, m_log);
    EXPECT_EQ(store.words(), (QStringList{QStringLiteral("豆包"), QStringLiteral("Voxmere")}));
    EXPECT_EQ(openSettings()->value(key).toStringList().size(), 4);
    EXPECT_TRUE(m_log.lines().isEmpty());
}

TEST_F(VocabularyStoreTest, StoredValuesThatAreNotAListOfStringsReadAsEmpty)
{
    const QVariant values[] = {QVariant(), QVariant(42), QVariant(QVariantList{QStringLiteral("a"), 3}),
                               QVariant(QVariantMap{{QStringLiteral("a"), 1}})};
    for (const QVariant& value : values) {
        QSettings settings(m_dir.filePath(QStringLiteral("odd.conf")), QSettings::IniFormat);
        settings.clear();
        if (value.isValid()) {
            settings.setValue(key, value);
        }
        settings.sync();
        QSettings reread(m_dir.filePath(QStringLiteral("odd.conf")), QSettings::IniFormat);
        EXPECT_EQ(VocabularyStore(reread, m_log).words(), QStringList{}) << value.typeName();
    }
    EXPECT_EQ(VocabularyStore(*openSettings(), m_log).words(), QStringList{});
}

TEST_F(VocabularyStoreTest, OneWordListSurvivesTheSettingsFile)
{
    {
        auto settings = openSettings();
        VocabularyStore store(*settings, m_log);
        store.replaceWithMultilineText(QStringLiteral("声笺, 逗号"));
        store.replaceWithMultilineText(QStringLiteral("单独"));
    }
    auto settings = openSettings();
    EXPECT_EQ(VocabularyStore(*settings, m_log).words(), QStringList{QStringLiteral("单独")});
}

QStringList wordsOfScalars(std::initializer_list<int> sizes)
{
    QStringList words;
    char32_t letter = U'a';
    for (int size : sizes) {
        words.append(QString::fromUcs4(std::u32string(static_cast<size_t>(size), letter++).data(), size));
    }
    return words;
}

TEST_F(VocabularyStoreTest, HotwordsStopAtTheFirstWordThatDoesNotFit)
{
    struct Case {
        const char* name;
        QStringList words;
        qsizetype expectedCount;
    };
    QStringList sixty;
    for (int i = 0; i < 60; ++i) {
        sixty.append(QString(QChar(0x4e00 + i)));
    }
    const QString skinTone = QStringLiteral("\U0001F44D\U0001F3FD"); // two scalar values, one character
    const Case cases[] = {
        {"fifty words at most", sixty, 50},
        {"60+30 fit, 20 does not, 5 is not tried", wordsOfScalars({60, 30, 20, 5}), 2},
        {"exactly 100", wordsOfScalars({100}), 1},
        {"101 at the front", wordsOfScalars({101, 1}), 0},
        {"scalars, not UTF-16 units", QStringList{QString(98, u'好'), skinTone}, 2},
        {"scalars, not characters", QStringList{QString(99, u'好'), skinTone}, 1},
        {"astral letters count once", QStringList{QString::fromUcs4(std::u32string(100, U'𝒜').data(), 100)}, 1},
        {"empty", QStringList{}, 0},
    };
    for (const Case& c : cases) {
        auto settings = openSettings();
        settings->setValue(key, c.words);
        VocabularyStore store(*settings, m_log);
        ASSERT_EQ(store.words(), c.words) << c.name;
        EXPECT_EQ(store.asrHotwords(), c.words.mid(0, c.expectedCount)) << c.name;
    }
}

} // namespace

namespace {

// 加入词库: one word at the end, kept at once; a spelling already there in another normal form is
// the same word; a word past the hot-word budget is kept, and the answer says it is not sent.
TEST_F(VocabularyStoreTest, AddsOneWordWithTheUsualLimits)
{
    using AddResult = VocabularyStore::AddResult;
    auto settings = openSettings();
    VocabularyStore store(*settings, m_log);
    store.replaceWithMultilineText(QStringLiteral("豆包\nCafé"));
    QSignalSpy changed(&store, &VocabularyStore::wordsChanged);

    EXPECT_EQ(store.addWord(QStringLiteral(" 飞书 ")), AddResult::Added);
    EXPECT_EQ(store.words(), (QStringList{QStringLiteral("豆包"), QStringLiteral("Café"), QStringLiteral("飞书")}));
    EXPECT_EQ(openSettings()->value(key).toStringList(), store.words());
    EXPECT_TRUE(store.asrHotwords().contains(QStringLiteral("飞书")));
    EXPECT_EQ(changed.count(), 1);

    EXPECT_EQ(store.addWord(QStringLiteral("Cafe") + QChar(0x0301)), AddResult::AlreadyThere);
    EXPECT_EQ(store.addWord(QStringLiteral("a\tb")), AddResult::HasSeparator);
    EXPECT_EQ(store.addWord(QStringLiteral("甲\n乙")), AddResult::HasSeparator);
    EXPECT_EQ(store.addWord(QString()), AddResult::Empty);
    EXPECT_EQ(store.addWord(QStringLiteral("字").repeated(101)), AddResult::TooLong);
    EXPECT_EQ(store.addWord(QStringLiteral("字").repeated(100)), AddResult::AddedBeyondHotwords);
    EXPECT_FALSE(store.asrHotwords().contains(QStringLiteral("字").repeated(100)));
    EXPECT_EQ(store.words().size(), 4);
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
