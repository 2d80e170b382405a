/*
 * Runs a fixed series of checks over the program's own parts, with canned input and no user data:
 * compression, transcript and polish parsing, history, vocabulary and navigation. A check returns
 * an empty Failure when it passes, or a text saying what went wrong, and run() stops at the first
 * such text. Checks that need storage create it under the temporary folder with a random name, and
 * a RemoveOnExit deletes it on whichever return is taken.
 */
#include "main/SelfTest.h"

#include "app/DiagnosticLog.h"
#include "asr/GzipCodec.h"
#include "asr/RecognitionPayloads.h"
#include "config/SettingsFile.h"
#include "history/HistoryStore.h"
#include "polish/DoubaoPolishClient.h"
#include "ui/AppNavigation.h"
#include "vocabulary/VocabularyStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QUuid>
#include <cstdio>
#include <optional>

namespace {

// The self-test keeps the user's diagnostic log untouched.
class DiscardingLog final : public DiagnosticLog {
public:
    void write(const QString&) override {}
    void system(const QString&) override {}
};

// Removes a folder (or file) when the run ends, however it ends.
class RemoveOnExit {
public:
    explicit RemoveOnExit(QString path)
        : m_path(std::move(path))
    {
    }
    ~RemoveOnExit()
    {
        // A path that was never created is not a folder either, so it takes the other branch,
        // where the failed removal is ignored.
        if (QFileInfo(m_path).isDir()) {
            QDir(m_path).removeRecursively();
        } else {
            QFile::remove(m_path);
        }
    }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    QString m_path;
};

using Failure = std::optional<QString>;

Failure checkCodec()
{
    const QByteArray input = QStringLiteral("声笺输入法 — hello").toUtf8();
    // The flag picks the direction: false compresses, true restores. The text mixes Chinese and
    // ASCII, so multi-byte UTF-8 has to survive the round trip too.
    const GzipResult compressed = GzipCodec::zlibTransform(input, false);
    if (!compressed.ok()) {
        return QStringLiteral("gzip compression failed: ") + compressed.error->description();
    }
    const GzipResult restored = GzipCodec::zlibTransform(compressed.bytes, true);
    if (!restored.ok()) {
        return QStringLiteral("gzip decompression failed: ") + restored.error->description();
    }
    if (restored.bytes != input) {
        return QStringLiteral("gzip round trip changed the bytes");
    }
    return std::nullopt;
}

Failure checkTranscript()
{
    // The sentence is split over two utterances, so the check passes only if they are joined in
    // order with nothing in between.
    const QString message = QStringLiteral(R"({"result":{"utterances":[{"text":"你好，"},{"text":"世界。"}]}})");
    if (RecognitionPayloads::extractTranscript(message) != QStringLiteral("你好，世界。")) {
        return QStringLiteral("transcript extraction gave the wrong text");
    }
    return std::nullopt;
}

Failure checkHistory(DiagnosticLog& log)
{
    const QString root = QDir::temp().filePath(QStringLiteral("VoxmereHistorySelfTest-") +
                                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Declared before the store and so destroyed after it: the folder is removed once the store no
    // longer uses it.
    RemoveOnExit cleanup(root);
    HistoryStore store(root, log);
    const QUuid id = store.addRecording(QByteArray(3200, '\0'), 0.1, QDateTime::currentDateTimeUtc());
    // The raw text has one character more than the polished one, so a store that mixed up the two
    // would be caught below. The entry's main text is expected to be the polished one.
    store.setRawTranscript(id, QStringLiteral("测试历史呃"));
    store.complete(id, QStringLiteral("测试历史呃"), QStringLiteral("测试历史"));

    const QList<InputHistoryEntry> entries = store.entries();
    // Also guards first(), which must not be called on an empty list.
    if (entries.isEmpty()) {
        return QStringLiteral("history store kept no entry");
    }
    const InputHistoryEntry& first = entries.first();
    if (first.text != QStringLiteral("测试历史") || first.rawText != QStringLiteral("测试历史呃") ||
        first.polishedText != QStringLiteral("测试历史")) {
        return QStringLiteral("history entry holds the wrong texts");
    }
    const std::optional<QString> audio = store.audioURL(first);
    if (!audio) {
        return QStringLiteral("history entry has no audio file");
    }
    QFile wav(*audio);
    // The recording handed in was nothing but zero bytes, so a leading RIFF shows that the store
    // put a WAV header in front of it.
    if (!wav.open(QIODevice::ReadOnly) || wav.read(4) != QByteArrayLiteral("RIFF")) {
        return QStringLiteral("history audio file is not a readable WAV file");
    }
    return std::nullopt;
}

Failure checkPolishParsing()
{
    // Only the parsing is tested: the reply is a literal, so no request is sent from here.
    const Outcome text = DoubaoPolishClient::extractText(
        QStringLiteral(R"({"choices":[{"message":{"content":"整理后的文字"}}]})").toUtf8());
    if (!text.isSuccess()) {
        return QStringLiteral("polish response parsing failed: ") + text.errorDescription();
    }
    if (text.value() != QStringLiteral("整理后的文字")) {
        return QStringLiteral("polish response parsing gave the wrong text");
    }
    return std::nullopt;
}

Failure checkVocabularyAndNavigation(DiagnosticLog& log)
{
    const QString suitePath =
        QDir::temp().filePath(QStringLiteral("VoxmereSelfTest-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".conf"));
    // Declared before the settings object, which writes unsaved changes when it is destroyed. In
    // the reverse order that write could bring the file back after its removal.
    RemoveOnExit cleanup(suitePath);
    std::unique_ptr<QSettings> suite = SettingsFile::open(suitePath);
    if (!suite || suite->status() != QSettings::NoError) {
        return QStringLiteral("could not create a private settings file");
    }

    VocabularyStore vocabulary(*suite, log);
    // The line break, the full-width comma and the full-width semicolon all separate words. The
    // four pieces become three words because the second 豆包 is dropped, and the order of first
    // appearance is kept.
    vocabulary.replaceWithMultilineText(QStringLiteral("豆包\nVoxmere，豆包；ToDesk"));
    if (vocabulary.words() !=
        QStringList{QStringLiteral("豆包"), QStringLiteral("Voxmere"), QStringLiteral("ToDesk")}) {
        return QStringLiteral("vocabulary normalisation gave the wrong words");
    }

    // Stored before the navigation object exists, as a previous run would have left it, to test
    // restoring.
    suite->setValue(AppNavigation::storageKey, QStringLiteral("settings"));
    AppNavigation navigation(*suite);
    if (navigation.selection() != AppSection::Settings) {
        return QStringLiteral("navigation did not restore the settings section");
    }
    navigation.setSelection(AppSection::Vocabulary);
    // Read back while the navigation object is still alive, so the selection must be stored by
    // setSelection() itself and not on destruction.
    if (suite->value(AppNavigation::storageKey).toString() != QStringLiteral("vocabulary")) {
        return QStringLiteral("navigation did not store the vocabulary section");
    }
    return std::nullopt;
}

} // namespace

namespace SelfTest {

// Returns 0 when all steps pass and 1 at the first failure, whose reason goes to stderr; the steps
// after it are not run. The lambdas hold the log by reference, which is fine as it outlives the
// array.
int run()
{
    DiscardingLog log;
    const std::function<Failure()> steps[] = {
        checkCodec,
        checkTranscript,
        [&log] { return checkHistory(log); },
        checkPolishParsing,
        [&log] { return checkVocabularyAndNavigation(log); },
    };
    for (const auto& step : steps) {
        // The condition tests whether the optional holds a text, so an empty one moves on to the
        // next step.
        if (const Failure failure = step()) {
            std::fprintf(stderr, "Voxmere self-test failed: %s\n", failure->toUtf8().constData());
            return 1;
        }
    }
    std::fputs("Voxmere self-test passed\n", stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace SelfTest
