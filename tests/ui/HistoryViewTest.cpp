#include "ui/HistoryView.h"

#include "UiTestSupport.h"
#include "app/RecognitionClient.h"
#include "app/RecordingRetry.h"
#include "app/StoredRecordings.h"
#include "config/AppConfig.h"
#include "history/HistoryIndex.h"
#include "history/HistoryStore.h"
#include "polish/ConservativePolishRule.h"
#include "polish/DoubaoPolishClient.h"
#include "ui/HistoryCard.h"
#include "ui/HistoryCardList.h"
#include "ui/HistoryFormatting.h"
#include "ui/HistoryWordAdder.h"
#include "ui/OverlayPresentation.h"
#include "ui/UiStyle.h"
#include "vocabulary/VocabularyStore.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct DurationCase {
    double seconds;
    const char* text;
};

class HistoryDurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(HistoryDurationTest, RoundsHalvesAwayFromZeroAndFormatsMinutesAndSeconds)
{
    EXPECT_EQ(HistoryFormatting::durationText(GetParam().seconds), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Lengths, HistoryDurationTest,
                         ::testing::Values(DurationCase{65.4, "1:05"}, DurationCase{59.5, "1:00"},
                                           DurationCase{0.4, "0:00"}, DurationCase{0.5, "0:01"},
                                           DurationCase{3600, "60:00"}, DurationCase{125.5, "2:06"},
                                           DurationCase{-3, "0:00"}, DurationCase{-0.5, "0:00"},
                                           DurationCase{std::nan(""), "0:00"},
                                           DurationCase{std::numeric_limits<double>::infinity(), "0:00"}));

TEST(HistoryFormatting, LatencyShowsOnlyTheStepsThatHappened)
{
    EXPECT_TRUE(HistoryFormatting::latencyTexts(DictationLatency{}).isEmpty());
    DictationLatency some;
    some.pressToFirstAudioMs = 12;
    some.pasteMs = 0;
    EXPECT_EQ(HistoryFormatting::latencyTexts(some), (QStringList{QStringLiteral("按下快捷键 → 开始录音：12 毫秒"),
                                                                  QStringLiteral("得到文字 → 粘贴进窗口：0 毫秒")}));
    const DictationLatency all{40, 850, 1200, 30};
    EXPECT_EQ(HistoryFormatting::latencyTexts(all),
              (QStringList{QStringLiteral("按下快捷键 → 开始录音：40 毫秒"),
                           QStringLiteral("结束录音 → 识别出文字：850 毫秒"), QStringLiteral("轻度整理用时：1200 毫秒"),
                           QStringLiteral("得到文字 → 粘贴进窗口：30 毫秒")}));
}

class HistoryViewTest : public ::testing::Test {
protected:
    HistoryViewTest()
        : store(dir.filePath(QStringLiteral("history")), log)
    {
    }

    QUuid record(double duration = 3.2, bool withAudio = true)
    {
        const QByteArray pcm = withAudio ? QByteArray(3200, '\0') : QByteArray();
        return store.addRecording(pcm, duration, QDateTime::currentDateTimeUtc());
    }

    HistoryCard* cardOf(HistoryView& view, const QUuid& id)
    {
        for (HistoryCard* card : view.cards()) {
            if (card->entry().id == id) {
                return card;
            }
        }
        return nullptr;
    }

    QTemporaryDir dir;
    RecordingDiagnosticLog log;
    HistoryStore store;
};

TEST_F(HistoryViewTest, EmptyHistoryShowsOnlyTheEmptyState)
{
    HistoryView view(store);
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_TRUE(view.cards().isEmpty());
    bool hint = false;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        hint = hint || label->text() == QStringLiteral("还没有输入历史");
    }
    EXPECT_TRUE(hint);
    EXPECT_EQ(view.minimumSize(), QSize(620, 480));
}

struct CardCase {
    const char* name;
    std::function<void(HistoryStore&, const QUuid&)> apply;
    bool withAudio;
    QColor (*stateColor)();
    QString text;
    bool dimmed;
    std::optional<QString> rawText; // the raw block, when shown
    std::optional<QString> error;   // the red line, when shown
    bool copyEnabled;
    QString copyTitle;
};

class HistoryCardVariantTest : public HistoryViewTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(HistoryCardVariantTest, CardShowsTheRowsAndButtonsOfItsRecord)
{
    const CardCase& c = GetParam();
    const QUuid id = record(3.2, c.withAudio);
    c.apply(store, id);
    HistoryView view(store);
    view.resize(700, 600);
    ASSERT_EQ(view.cards().size(), 1);
    HistoryCard* card = view.cards().first();
    EXPECT_FALSE(view.showsEmptyState());

    EXPECT_EQ(card->timeLabel()->palette().color(QPalette::WindowText), c.stateColor());
    EXPECT_EQ(card->durationLabel()->text(), QStringLiteral("0:03"));
    EXPECT_EQ(card->textLabel()->text(), c.text);
    EXPECT_EQ(card->textLabel()->palette().color(QPalette::WindowText),
              c.dimmed ? UiStyle::secondaryColor() : UiStyle::primaryColor());
    EXPECT_EQ(!card->rawBlock()->isHidden(), c.rawText.has_value());
    if (c.rawText) {
        EXPECT_EQ(card->rawTextLabel()->text(), *c.rawText);
        EXPECT_EQ(card->copyRawButton()->text(), QStringLiteral("复制原文"));
    }
    EXPECT_EQ(!card->errorLabel()->isHidden(), c.error.has_value());
    if (c.error) {
        EXPECT_EQ(card->errorLabel()->text(), *c.error);
        EXPECT_EQ(card->errorLabel()->palette().color(QPalette::WindowText), AccentColors::red());
    }
    EXPECT_EQ(!card->playButton()->isHidden(), c.withAudio);
    EXPECT_EQ(card->copyButton()->isEnabled(), c.copyEnabled);
    EXPECT_EQ(card->copyButton()->text(), c.copyTitle);
}

INSTANTIATE_TEST_SUITE_P(
    Records, HistoryCardVariantTest,
    ::testing::Values(
        CardCase{"recognizing", [](HistoryStore&, const QUuid&) {}, true, UiStyle::secondaryColor,
                 QStringLiteral("正在识别…"), true, std::nullopt, std::nullopt, false, QStringLiteral("复制文字")},
        CardCase{"completedEmpty", [](HistoryStore& s, const QUuid& id) { s.complete(id, QString(), QString()); }, true,
                 AccentColors::green, QStringLiteral("未识别到文字"), true, std::nullopt, std::nullopt, false,
                 QStringLiteral("复制文字")},
        CardCase{"failedWithoutText",
                 [](HistoryStore& s, const QUuid& id) { s.fail(id, QStringLiteral("网络连接失败"), QString()); }, true,
                 AccentColors::orange, QStringLiteral("这条录音没有识别出文字，原始录音仍已保存。"), true, std::nullopt,
                 QStringLiteral("网络连接失败"), false, QStringLiteral("复制文字")},
        CardCase{"failedWithPartialText",
                 [](HistoryStore& s, const QUuid& id) {
                     s.fail(id, QStringLiteral("识别超时"), QStringLiteral("今天下午"));
                 },
                 false, AccentColors::orange, QStringLiteral("今天下午"), false, std::nullopt,
                 QStringLiteral("识别超时"), true, QStringLiteral("复制文字")},
        CardCase{"polishChangedText",
                 [](HistoryStore& s, const QUuid& id) {
                     s.complete(id, QStringLiteral("嗯那个明天开会"), QStringLiteral("明天开会。"));
                 },
                 true, AccentColors::green, QStringLiteral("明天开会。"), false, QStringLiteral("嗯那个明天开会"),
                 std::nullopt, true, QStringLiteral("复制整理文字")},
        CardCase{"polishSkipped",
                 [](HistoryStore& s, const QUuid& id) {
                     s.complete(id, QStringLiteral("明天开会"), QStringLiteral("明天开会"));
                 },
                 false, AccentColors::green, QStringLiteral("明天开会"), false, std::nullopt, std::nullopt, true,
                 QStringLiteral("复制文字")}),
    [](const ::testing::TestParamInfo<CardCase>& param) { return std::string(param.param.name); });

TEST_F(HistoryViewTest, DeletedRecordingLosesItsPlayButton)
{
    const QUuid id = record();
    store.complete(id, QStringLiteral("好"), QStringLiteral("好"));
    const std::optional<QString> path = store.audioURL(store.entries().first());
    ASSERT_TRUE(path.has_value());
    ASSERT_TRUE(QFile::remove(*path));
    HistoryView view(store);
    EXPECT_TRUE(view.cards().first()->playButton()->isHidden());
}

TEST_F(HistoryViewTest, CardsAreNewestFirstAndUpdateInPlace)
{
    const QUuid older = record();
    store.complete(older, QStringLiteral("第一条"), QStringLiteral("第一条"));
    HistoryView view(store);
    HistoryCard* olderCard = view.cards().first();

    const QUuid newer = record();
    ASSERT_EQ(view.cards().size(), 2);
    EXPECT_EQ(view.cards().at(0)->entry().id, newer);
    EXPECT_EQ(view.cards().at(1), olderCard);
    HistoryCard* newerCard = view.cards().at(0);
    EXPECT_EQ(newerCard->textLabel()->text(), QStringLiteral("正在识别…"));

    store.complete(newer, QStringLiteral("第二条"), QStringLiteral("第二条"));
    EXPECT_EQ(view.cards().at(0), newerCard);
    EXPECT_EQ(newerCard->textLabel()->text(), QStringLiteral("第二条"));
    EXPECT_TRUE(newerCard->copyButton()->isEnabled());

    store.cleanupExpired(QDateTime::currentDateTimeUtc().addDays(31));
    EXPECT_TRUE(view.cards().isEmpty());
    EXPECT_TRUE(view.showsEmptyState());
}

TEST_F(HistoryViewTest, CopyConfirmationsAreIndependentAndAnOlderResetKeepsANewerMark)
{
    const QUuid a = record();
    store.complete(a, QStringLiteral("原文甲"), QStringLiteral("整理甲"));
    const QUuid b = record();
    store.complete(b, QStringLiteral("乙"), QStringLiteral("乙"));
    HistoryView view(store);
    view.setCopyConfirmationDelay(40ms);
    HistoryCard* cardA = cardOf(view, a);
    HistoryCard* cardB = cardOf(view, b);

    cardA->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("整理甲"));
    EXPECT_EQ(cardA->copyButton()->text(), QStringLiteral("已复制 ✓"));
    cardA->copyRawButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("原文甲"));
    EXPECT_EQ(cardA->copyRawButton()->text(), QStringLiteral("原文已复制 ✓"));
    EXPECT_EQ(cardA->copyButton()->text(), QStringLiteral("已复制 ✓"));

    // Copying B moves the text mark at once; A's pending reset must not clear it.
    view.setCopyConfirmationDelay(60s);
    cardB->copyButton()->click();
    EXPECT_EQ(cardA->copyButton()->text(), QStringLiteral("复制整理文字"));
    EXPECT_EQ(cardB->copyButton()->text(), QStringLiteral("已复制 ✓"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cardA->copyRawButton()->text() == QStringLiteral("复制原文"); }, 5000));
    QTest::qWait(60);
    EXPECT_EQ(view.copiedID(), b);
    EXPECT_EQ(cardB->copyButton()->text(), QStringLiteral("已复制 ✓"));
}

TEST_F(HistoryViewTest, CopyOfARecordWithoutTextDoesNothing)
{
    const QUuid id = record();
    HistoryView view(store);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    view.copy(id);
    view.copyRaw(id);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(view.copiedID(), std::nullopt);
    EXPECT_EQ(view.copiedRawID(), std::nullopt);
}

TEST_F(HistoryViewTest, FolderButtonOpensTheHistoryRoot)
{
    HistoryView view(store);
    QList<QUrl> opened;
    view.setFolderOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    for (QPushButton* button : view.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("打开存储文件夹")) {
            button->click();
        }
    }
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(store.rootPath())}));
    EXPECT_FALSE(view.folderNote()->isVisibleTo(&view));
}

// Without a file manager the desktop only complains on stderr: the page says so, with the path.
TEST_F(HistoryViewTest, FolderButtonSaysWhereTheFolderIsWhenNothingCanOpenIt)
{
    HistoryView view(store);
    bool opens = false;
    view.setFolderOpener([&opens](const QUrl&) { return opens; });
    QPushButton* open = nullptr;
    for (QPushButton* button : view.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("打开存储文件夹")) {
            open = button;
        }
    }
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_TRUE(view.folderNote()->isVisibleTo(&view));
    EXPECT_EQ(view.folderNote()->text(),
              QStringLiteral("没有找到可以打开文件夹的程序。输入历史保存在：") + store.rootPath());
    opens = true;
    open->click();
    EXPECT_FALSE(view.folderNote()->isVisibleTo(&view));
}

// Ten thousand records: a screenful of cards, the scroll bar spans them all, and its end shows the
// oldest record, its start the newest again; the cards on screen follow the store's order.
TEST_F(HistoryViewTest, ALongHistoryHasCardsOnlyForWhatIsOnScreenAndScrollsToItsEnd)
{
    constexpr int count = 10000;
    QList<InputHistoryEntry> written;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        InputHistoryEntry entry;
        entry.id = QUuid::createUuid();
        entry.createdAt = now.addSecs(-60 - i * 200);
        entry.duration = 2.0;
        entry.state = InputHistoryEntry::State::Completed;
        // Some long enough to wrap, so the cards differ in height.
        entry.text = QStringLiteral("第 %1 条").arg(i) + QString(i % 4 == 0 ? 90 : 3, QChar(u'字'));
        written.append(entry);
    }
    {
        QFile index(store.indexPath());
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(HistoryIndex::encode(written));
    }
    HistoryStore big(store.rootPath(), log);
    HistoryView view(big);
    view.resize(700, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const auto expectConsecutive = [&](qsizetype firstRow) {
        const QList<HistoryCard*> cards = view.cards();
        ASSERT_FALSE(cards.isEmpty());
        EXPECT_LT(cards.size(), 20);
        for (qsizetype i = 0; i < cards.size(); ++i) {
            ASSERT_EQ(cards.at(i)->entry().id, written.at(firstRow + i).id) << "card " << i;
            EXPECT_FALSE(cards.at(i)->isHidden());
        }
    };
    expectConsecutive(0);

    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), count * 50) << "the scroll bar spans every record";
    // Settles once the last cards are measured: the end shows the oldest record whole.
    for (int i = 0; i < 5; ++i) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    const QList<HistoryCard*> atEnd = view.cards();
    ASSERT_FALSE(atEnd.isEmpty());
    EXPECT_EQ(atEnd.last()->entry().id, written.last().id);
    expectConsecutive(count - atEnd.size());
    const QRect lastCard = atEnd.last()->geometry();
    EXPECT_LE(lastCard.bottom(), view.scrollArea()->viewport()->height());
    EXPECT_GE(lastCard.bottom(), view.scrollArea()->viewport()->height() - 2 * HistoryCardList::margin);

    bar->setValue(0);
    QCoreApplication::processEvents();
    expectConsecutive(0);
    EXPECT_EQ(view.cards().first()->geometry().top(), HistoryCardList::margin);
}

// A card that leaves the screen is handed to another record; its record's details come back as
// the user left them, and a record updated off screen shows its new text when it returns.
TEST_F(HistoryViewTest, CardsHandedToOtherRecordsShowThoseRecordsAsTheyAre)
{
    QList<QUuid> ids;
    for (int i = 0; i < 60; ++i) {
        const QUuid id = record(1.0, false);
        DictationLatency latency;
        latency.releaseToFinalMs = 100 + i;
        store.setLatency(id, latency);
        store.complete(id, QStringLiteral("第 %1 条").arg(i), QStringLiteral("第 %1 条").arg(i));
        ids.prepend(id);
    }
    HistoryView view(store);
    view.resize(700, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    HistoryCard* first = cardOf(view, ids.first());
    ASSERT_NE(first, nullptr);
    first->detailsButton()->click();
    EXPECT_FALSE(first->latencyLabel()->isHidden());

    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(cardOf(view, ids.first()), nullptr);
    for (HistoryCard* card : view.cards()) {
        EXPECT_TRUE(card->latencyLabel()->isHidden()) << card->textLabel()->text().toStdString();
    }
    store.complete(ids.first(), QStringLiteral("改过"), QStringLiteral("改过"));

    bar->setValue(0);
    QCoreApplication::processEvents();
    HistoryCard* back = cardOf(view, ids.first());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->textLabel()->text(), QStringLiteral("改过"));
    EXPECT_FALSE(back->latencyLabel()->isHidden());
    EXPECT_TRUE(cardOf(view, ids.at(1))->latencyLabel()->isHidden());
}

TEST_F(HistoryViewTest, DatesAreChineseWhateverTheLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime createdAt(QDate(2026, 12, 16), QTime(17, 54, 8), Qt::LocalTime);
    store.addRecording(QByteArray(), 1.0, createdAt);
    HistoryView view(store);
    EXPECT_EQ(view.cards().first()->timeLabel()->text(), QStringLiteral("2026年12月16日 17:54:08"));
    EXPECT_EQ(HistoryFormatting::createdAtText(QDateTime(QDate(2026, 3, 9), QTime(9, 5, 7), Qt::LocalTime)),
              QStringLiteral("2026年3月9日 09:05:07"));
    QLocale::setDefault(previous);
}

TEST_F(HistoryViewTest, DetailsToggleShowsTheStepTimingsOfRecordsThatHaveThem)
{
    const QUuid timed = record();
    DictationLatency latency;
    latency.releaseToFinalMs = 850;
    latency.polishMs = 1200;
    store.setLatency(timed, latency);
    const QUuid untimed = record();
    HistoryView view(store);
    view.resize(700, 600);
    view.show();

    HistoryCard* card = cardOf(view, timed);
    EXPECT_FALSE(card->detailsButton()->isHidden());
    EXPECT_EQ(card->detailsButton()->text(), QStringLiteral("详情"));
    EXPECT_TRUE(card->latencyLabel()->isHidden());
    card->detailsButton()->click();
    EXPECT_FALSE(card->latencyLabel()->isHidden());
    EXPECT_EQ(card->latencyLabel()->text(), QStringLiteral("结束录音 → 识别出文字：850 毫秒\n轻度整理用时：1200 毫秒"));
    // An update of the record keeps the toggle where the user left it.
    store.complete(timed, QStringLiteral("好"), QStringLiteral("好"));
    EXPECT_FALSE(card->latencyLabel()->isHidden());
    card->detailsButton()->click();
    EXPECT_TRUE(card->latencyLabel()->isHidden());

    EXPECT_TRUE(cardOf(view, untimed)->detailsButton()->isHidden());
    EXPECT_TRUE(cardOf(view, untimed)->latencyLabel()->isHidden());
}

// 详情 names the model and resource that recognised a record, as the settings page names them; a
// fixed resource the program does not know by model is named by its id alone.
TEST_F(HistoryViewTest, DetailsNameTheModelThatRecognisedTheRecord)
{
    struct Case {
        const char* resource;
        const char* shown; // nullptr: no line, and no 详情 for it
    };
    const Case cases[] = {
        {"volc.bigasr.sauc.duration", "识别模型：模型 1.0（volc.bigasr.sauc.duration）"},
        {"volc.seedasr.sauc.concurrent", "识别模型：模型 2.0（volc.seedasr.sauc.concurrent）"},
        {"volc.custom.resource", "识别模型：volc.custom.resource"},
        {nullptr, nullptr},
    };
    QList<QUuid> ids;
    for (const Case& c : cases) {
        const QUuid id = record();
        store.setRawTranscript(id, QStringLiteral("好"));
        if (c.resource) {
            store.setServedBy(id, QString::fromLatin1(c.resource));
        }
        store.complete(id, QStringLiteral("好"), QStringLiteral("好"));
        ids << id;
    }
    HistoryView view(store);
    view.resize(700, 600);
    view.show();

    for (qsizetype i = 0; i < ids.size(); ++i) {
        const Case& c = cases[i];
        HistoryCard* card = cardOf(view, ids[i]);
        EXPECT_TRUE(card->resourceLabel()->isHidden()) << i;
        EXPECT_EQ(card->detailsButton()->isHidden(), c.shown == nullptr) << i;
        if (!c.shown) {
            continue;
        }
        card->detailsButton()->click();
        EXPECT_FALSE(card->resourceLabel()->isHidden()) << i;
        EXPECT_EQ(card->resourceLabel()->text(), QString::fromUtf8(c.shown)) << i;
    }

    // A later failure of the record takes the line away with the text it named.
    HistoryCard* card = cardOf(view, ids.first());
    store.fail(ids.first(), QStringLiteral("网络错误"), QString());
    EXPECT_TRUE(card->resourceLabel()->isHidden());
    EXPECT_TRUE(card->detailsButton()->isHidden());
}

TEST_F(HistoryViewTest, ARecordingThatEndedByItselfSaysWhatEndedIt)
{
    const QUuid atLimit = record();
    store.setEndedBy(atLimit, RecordingEndCause::Limit);
    store.complete(atLimit, QStringLiteral("说了很久"), QStringLiteral("说了很久"));
    const QUuid onSilence = record();
    store.setEndedBy(onSilence, RecordingEndCause::Silence);
    const QUuid byKey = record();
    store.complete(byKey, QStringLiteral("好"), QStringLiteral("好"));
    HistoryView view(store);
    view.resize(700, 600);
    view.show();

    EXPECT_FALSE(cardOf(view, atLimit)->endedByLabel()->isHidden());
    EXPECT_EQ(cardOf(view, atLimit)->endedByLabel()->text(), QStringLiteral("已达到录音时长上限，自动结束"));
    EXPECT_EQ(cardOf(view, onSilence)->endedByLabel()->text(), QStringLiteral("静音自动结束"));
    EXPECT_TRUE(cardOf(view, byKey)->endedByLabel()->isHidden());
}

TEST_F(HistoryViewTest, AFailureWithTheServiceLogIDShowsItUnderDetailsWithACopyButton)
{
    const QUuid failed = record();
    store.fail(failed, QStringLiteral("豆包语音识别服务繁忙，请稍后再试。"), QString(),
               QStringLiteral("20260801120000ABCDEF0123456789ABCD"));
    const QUuid without = record();
    store.fail(without, QStringLiteral("网络错误"), QString());
    HistoryView view(store);
    view.setCopyConfirmationDelay(40ms);
    view.resize(700, 600);
    view.show();

    HistoryCard* card = cardOf(view, failed);
    EXPECT_FALSE(card->detailsButton()->isHidden()); // no timings, but the id to show
    EXPECT_TRUE(card->logIDRow()->isHidden());
    card->detailsButton()->click();
    EXPECT_FALSE(card->logIDRow()->isHidden());
    EXPECT_TRUE(card->latencyLabel()->isHidden());
    EXPECT_EQ(card->logIDLabel()->text(), QStringLiteral("服务日志 ID：20260801120000ABCDEF0123456789ABCD"));
    EXPECT_EQ(card->copyLogIDButton()->text(), QStringLiteral("复制日志 ID"));
    card->copyLogIDButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("20260801120000ABCDEF0123456789ABCD"));
    EXPECT_EQ(card->copyLogIDButton()->text(), QStringLiteral("日志 ID 已复制 ✓"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return card->copyLogIDButton()->text() == QStringLiteral("复制日志 ID"); }, 5000));

    // A retry that completes the record takes the id away with the failure.
    store.complete(failed, QStringLiteral("好"), QStringLiteral("好"));
    EXPECT_TRUE(card->logIDRow()->isHidden());
    EXPECT_TRUE(card->detailsButton()->isHidden());
    EXPECT_TRUE(cardOf(view, without)->detailsButton()->isHidden());
}

TEST_F(HistoryViewTest, PlayHandsTheRecordingToTheDesktopAndSaysSoWhenThatFails)
{
    const QUuid id = record();
    HistoryView view(store);
    QList<QUrl> opened;
    bool accepted = true;
    view.setAudioOpener([&](const QUrl& url) {
        opened.append(url);
        return accepted;
    });
    HistoryCard* card = view.cards().first();
    card->playButton()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(*store.audioURL(store.entries().first())));
    EXPECT_TRUE(card->noticeLabel()->isHidden());

    accepted = false;
    card->playButton()->click();
    EXPECT_FALSE(card->noticeLabel()->isHidden());
    EXPECT_EQ(card->noticeLabel()->text(), QStringLiteral("无法用系统默认的播放器打开录音。"));
    EXPECT_EQ(card->noticeLabel()->palette().color(QPalette::WindowText), AccentColors::red());
    EXPECT_EQ(view.noteOf(id)->severity, StatusLine::Severity::Alert);
}

// Stands in for the recognition service: keeps what it is sent and answers when told.
class ScriptedRecognizer final : public RecognitionClient {
public:
    void setOnPartial(PartialCallback) override {}
    void start(const RecognitionSettings& settings, Completion done) override
    {
        ++starts;
        hotwords = settings.hotwords;
        completion = std::move(done);
    }
    void sendPCM(const QByteArray& chunk) override { sent += chunk.size(); }
    void finish() override { ++finishCount; }
    void cancel() override { completion = nullptr; }
    void complete(const Outcome& outcome)
    {
        if (Completion done = std::exchange(completion, nullptr)) {
            done(outcome);
        }
    }

    Completion completion;
    int starts = 0;
    QStringList hotwords; // of the latest session
    qint64 sent = 0;
    int finishCount = 0;
};

// The retry driven from the card: real settings, vocabulary and polish rule; no Ark key, so no
// polish request; only the recognition service is scripted.
class HistoryRetryTest : public HistoryViewTest {
protected:
    HistoryRetryTest()
        : config(settingsFile.settings(), secrets)
        , vocabulary(settingsFile.settings(), log)
        , retry(RetryComponents{recognizer, polisher, polishRule, vocabulary, store, store, config, log,
                                QString::fromLatin1(DoubaoPolishClient::chatCompletionsEndpoint)})
    {
        config.setApiKey(QStringLiteral("speech-key"));
    }

    TemporarySettings settingsFile;
    RecordingSecretStore secrets;
    AppConfig config;
    VocabularyStore vocabulary;
    ScriptedRecognizer recognizer;
    DoubaoPolishClient polisher;
    ConservativePolishRule polishRule;
    RecordingRetry retry;
};

TEST_F(HistoryRetryTest, RetryButtonShowsProgressThenTheNewTextInPlace)
{
    const QUuid failed = record();
    store.fail(failed, QStringLiteral("连接豆包语音识别服务超时。"), QString());
    const QUuid silent = record(1.0, false);
    store.complete(silent, QString(), QString());
    const QUuid inFlight = record();
    HistoryView view(store, &retry);
    HistoryCard* card = cardOf(view, failed);
    EXPECT_FALSE(card->retryButton()->isHidden());
    EXPECT_EQ(card->retryButton()->text(), QStringLiteral("重新识别"));
    EXPECT_TRUE(cardOf(view, silent)->retryButton()->isHidden());   // nothing to recognise again
    EXPECT_TRUE(cardOf(view, inFlight)->retryButton()->isHidden()); // its dictation is still running

    card->retryButton()->click();
    EXPECT_FALSE(card->retryButton()->isEnabled());
    EXPECT_FALSE(card->noticeLabel()->isHidden());
    EXPECT_TRUE(card->noticeLabel()->text().startsWith(QStringLiteral("正在重新识别…")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognizer.finishCount == 1; }, 5000));
    EXPECT_EQ(card->noticeLabel()->text(), QStringLiteral("正在重新识别… 音频已全部发送，等待识别结果"));
    // Asked again while it runs: the core refuses, whatever the button shows.
    view.retry(failed);
    EXPECT_EQ(recognizer.starts, 1);
    EXPECT_EQ(recognizer.sent, 3200);

    recognizer.complete(Outcome::success(QStringLiteral("明天开会"), QStringLiteral("volc.bigasr.sauc.duration")));
    EXPECT_EQ(cardOf(view, failed), card);
    EXPECT_EQ(card->textLabel()->text(), QStringLiteral("明天开会"));
    card->detailsButton()->click();
    EXPECT_EQ(card->resourceLabel()->text(), QStringLiteral("识别模型：模型 1.0（volc.bigasr.sauc.duration）"));
    EXPECT_FALSE(card->resourceLabel()->isHidden());
    EXPECT_TRUE(card->errorLabel()->isHidden());
    EXPECT_TRUE(card->retryButton()->isEnabled());
    EXPECT_EQ(card->noticeLabel()->text(),
              QStringLiteral("重新识别完成。未配置火山方舟 API Key，已使用原始识别文字。"));
    EXPECT_EQ(card->noticeLabel()->palette().color(QPalette::WindowText), UiStyle::secondaryColor());
}

// The recogniser got a name wrong: the user selects it in the card, types it right and adds it;
// recognising the recording again sends it as a hot word.
TEST_F(HistoryRetryTest, AWordAddedFromTheCardGoesIntoTheNextRecognition)
{
    const QUuid id = record();
    store.complete(id, QStringLiteral("我在用非书开会"), QStringLiteral("我在用非书开会"));
    HistoryView view(store, &retry);
    HistoryCard* card = cardOf(view, id);
    HistoryWordAdder* adder = card->wordAdder();
    EXPECT_TRUE(adder->isHidden()) << "offered only where there is a vocabulary";
    view.setVocabulary(&vocabulary);
    EXPECT_FALSE(card->detailsButton()->isHidden());
    EXPECT_TRUE(adder->isHidden()) << "it sits under 详情";
    card->setDetailsShown(true);
    EXPECT_FALSE(adder->isHidden());

    card->textLabel()->setSelection(3, 2);
    adder->startButton()->click();
    ASSERT_TRUE(adder->isEditing());
    EXPECT_EQ(adder->wordField()->text(), QStringLiteral("非书"));
    adder->wordField()->setText(QStringLiteral("飞书"));
    adder->addButton()->click();
    EXPECT_EQ(vocabulary.words(), QStringList{QStringLiteral("飞书")});
    EXPECT_EQ(card->noticeLabel()->text(), QStringLiteral("已将“飞书”加入词库，之后的识别和重新识别都会用到它。"));
    EXPECT_FALSE(adder->isEditing());

    struct Attempt {
        QString word;
        QString message;
        bool editing; // the field stays open for a correction
    };
    for (const Attempt& attempt : {
             Attempt{QStringLiteral(" 飞书 "), QStringLiteral("“飞书”已在词库中。"), false},
             Attempt{QStringLiteral("飞书，钉钉"),
                     QStringLiteral("一次只能加入一个词：不能含换行、逗号、分号或控制字符。"), true},
             Attempt{QStringLiteral("   "), QStringLiteral("请先选中或填写要加入词库的词。"), true},
             Attempt{QStringLiteral("字").repeated(101), QStringLiteral("这个词太长了：最多 100 个字。"), true},
         }) {
        adder->startButton()->click();
        // The field holds at most 100 characters; the store's own check is what the view relies on.
        view.addWord(id, attempt.word);
        EXPECT_EQ(card->noticeLabel()->text(), attempt.message) << attempt.word.toStdString();
        EXPECT_EQ(adder->isEditing(), attempt.editing) << attempt.word.toStdString();
        adder->reset();
    }
    EXPECT_EQ(vocabulary.words(), QStringList{QStringLiteral("飞书")});

    card->retryButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognizer.finishCount == 1; }, 5000));
    EXPECT_EQ(recognizer.hotwords, QStringList{QStringLiteral("飞书")});
    recognizer.complete(Outcome::success(QStringLiteral("我在用飞书开会")));
    EXPECT_EQ(card->textLabel()->text(), QStringLiteral("我在用飞书开会"));
}

TEST_F(HistoryRetryTest, ABrokenRecordingIsReportedOnItsCard)
{
    const QUuid id = record();
    store.fail(id, QStringLiteral("识别超时"), QStringLiteral("今天"));
    QFile wav(*store.audioURL(store.entries().first()));
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly | QIODevice::Truncate));
    wav.write("not a wav at all");
    wav.close();
    HistoryView view(store, &retry);
    HistoryCard* card = view.cards().first();
    card->retryButton()->click();
    EXPECT_EQ(card->noticeLabel()->text(),
              QStringLiteral("录音文件不是 16 kHz 单声道 16 位 PCM 的 WAV，无法重新识别。"));
    EXPECT_EQ(card->noticeLabel()->palette().color(QPalette::WindowText), AccentColors::red());
    EXPECT_TRUE(card->retryButton()->isEnabled());
    EXPECT_EQ(card->textLabel()->text(), QStringLiteral("今天"));
    EXPECT_EQ(recognizer.starts, 0);
}

} // namespace
