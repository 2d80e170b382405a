/*
 * Keeps dictation records in memory, newest first, and mirrors them to a JSON index with WAV files
 * in a folder beside it. A record starts in addRecording() as Recognizing, is found again by id in
 * the later calls, and ends in complete() or fail(). Those changes edit m_entries, rewrite the
 * entire index through save() and then emit entriesChanged(). Public calls that need the records
 * go through ensureLoaded() first, so loadNow() has prepared the folders, read the index and
 * dropped expired records before they look at the list. File errors are logged, and the list in
 * memory stays usable.
 */
#include "history/HistoryStore.h"

#include "app/Clock.h"
#include "app/DiagnosticLog.h"
#include "app/RecognitionResources.h"
#include "app/TextUnits.h"
#include "history/HistoryIndex.h"
#include "history/RecordingWav.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace {

constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Treats composed and decomposed spellings as the same text: "é" as U+00E9 equals "e" followed by
// U+0301. The plain comparison comes first, so identical strings skip the cost of normalizing.
bool canonicallyEqual(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

// The complete new content replaces the old file in one rename, readable by the owner only.
// Returns the error description, or nothing on success.
std::optional<QString> writeAtomically(const QString& path, const QByteArray& data)
{
    // QSaveFile collects the data in a temporary file, and the old file at path stays untouched
    // until commit() renames over it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    // The permissions are narrowed before the first byte is written, so the content is not exposed
    // under wider ones.
    if (!file.setPermissions(ownerOnlyFile)) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    // A short write counts as a failure too. cancelWriting() discards the temporary file, which
    // leaves the previous content in place.
    if (file.write(data) != data.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) {
        return file.errorString();
    }
    return std::nullopt;
}

// The index is read from disk, so its file names must stay inside the recordings folder.
bool isPlainFileName(const QString& name)
{
    // "." and ".." name folders, a slash would lead into another folder, and a NUL would cut the
    // path short in the system calls.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

// The bytes come out in the same order on any host: 16000 (0x3E80) is appended as 80 3E 00 00.
void appendLittleEndian32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLittleEndian16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

HistoryStore::HistoryStore(DiagnosticLog& log, QObject* parent)
    : HistoryStore(defaultRootPath(), log, nullptr, std::nullopt, parent)
{
}

// Passing a ReadOnFirstUse is what defers the read; the constructors without one load the index
// before they return.
HistoryStore::HistoryStore(DiagnosticLog& log, ReadOnFirstUse readOnFirstUse, QObject* parent)
    : HistoryStore(defaultRootPath(), log, nullptr, std::move(readOnFirstUse), parent)
{
}

HistoryStore::HistoryStore(const QString& rootPath, DiagnosticLog& log, QObject* parent)
    : HistoryStore(rootPath, log, nullptr, std::nullopt, parent)
{
}

HistoryStore::HistoryStore(const QString& rootPath, DiagnosticLog& log, const Clock& clock, QObject* parent)
    : HistoryStore(rootPath, log, &clock, std::nullopt, parent)
{
}

HistoryStore::HistoryStore(const QString& rootPath, DiagnosticLog& log, const Clock& clock,
                           ReadOnFirstUse readOnFirstUse, QObject* parent)
    : HistoryStore(rootPath, log, &clock, std::move(readOnFirstUse), parent)
{
}

// The other constructors all end here. The two paths below are built from m_rootPath, so it must
// stay declared before them in the class.
HistoryStore::HistoryStore(const QString& rootPath, DiagnosticLog& log, const Clock* clock,
                           std::optional<ReadOnFirstUse> readOnFirstUse, QObject* parent)
    : QObject(parent)
    , m_log(log)
    , m_clock(clock)
    , m_rootPath(QDir::cleanPath(rootPath))
    , m_audioDirectoryPath(m_rootPath + QStringLiteral("/Recordings"))
    , m_indexPath(m_rootPath + QStringLiteral("/history.json"))
    , m_readOnFirstUse(std::move(readOnFirstUse))
{
    if (!m_readOnFirstUse) {
        loadNow();
    }
}

HistoryStore::~HistoryStore() = default;

QString HistoryStore::defaultRootPath()
{
    QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty()) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return dataHome + QStringLiteral("/voxmere输入法");
}

// Expiry, the fallback creation date and the stamp of a moved index take their time from here, so
// an injected clock governs them all.
QDateTime HistoryStore::now() const
{
    return m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc();
}

void HistoryStore::ensureLoaded() const
{
    if (!m_loaded) {
        // Reading the index changes nothing anyone has seen, so it may happen behind a const call.
        const_cast<HistoryStore*>(this)->loadNow();
    }
}

void HistoryStore::loadNow()
{
    // Set before the work starts, so a read that fails is not tried again on the next call; the
    // store then goes on with an empty list.
    m_loaded = true;
    prepareDirectories();
    load();
    int interrupted = 0;
    // The exchange empties the member, so the interrupted records are failed at most once. It must
    // follow load(), which fills the list, and come before a caller can add a recording of its own
    // that is still Recognizing.
    if (const std::optional<ReadOnFirstUse> deferred = std::exchange(m_readOnFirstUse, std::nullopt)) {
        interrupted = failRecognizing(deferred->interruptedMessage);
    }
    const qsizetype removed = removeExpired(now());
    // One save covers both kinds of change, and an index that needed neither is not rewritten at
    // start.
    if (interrupted == 0 && removed == 0) {
        return;
    }
    save();
    if (interrupted > 0) {
        m_log.write(QStringLiteral("history interrupted records failed count=%1").arg(interrupted));
    }
    if (removed > 0) {
        m_log.write(QStringLiteral("history cleanup removed=%1").arg(removed));
    }
}

QList<InputHistoryEntry> HistoryStore::entries() const
{
    ensureLoaded();
    return m_entries;
}

void HistoryStore::prepareDirectories()
{
    // Voice recordings: the root and the audio folder are the owner's alone.
    const QString parentPath = QFileInfo(m_rootPath).absolutePath();
    // Missing folders above the root are created with the usual permissions; only the root and the
    // audio folder are narrowed.
    if (!QFileInfo(parentPath).isDir() && !QDir().mkpath(parentPath)) {
        m_log.write(QStringLiteral("history directory creation failed: could not create %1").arg(parentPath));
        return;
    }
    for (const QString& path : {m_rootPath, m_audioDirectoryPath}) {
        if (QFileInfo(path).isDir()) {
            // A folder that already exists may have wider permissions, so they are set again on
            // each load.
            QFile::setPermissions(path, ownerOnlyFolder);
            continue;
        }
        // The mode is given at creation so that the folder is never briefly open to others. mkdir
        // makes a single level, which is why the root comes before the audio folder in the list.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
            // errno is copied at once, because building the message below may overwrite it.
            const int error = errno;
            m_log.write(QStringLiteral("history directory creation failed: %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(error))));
            return;
        }
    }
}

void HistoryStore::load()
{
    QFile file(m_indexPath);
    // exists() follows links, so a dangling link looks missing. The second test sends it on to the
    // failing open below, and it is moved aside instead of being taken for a first start.
    if (!QFileInfo::exists(m_indexPath) && !QFileInfo(m_indexPath).isSymLink()) {
        return; // a first start: no history yet
    }
    QString error;
    const QFileInfo info(m_indexPath);
    if (info.exists() && !info.isFile()) {
        // A FIFO or a device would hang or never end the read.
        error = QStringLiteral("not a regular file");
    } else if (info.size() > maxIndexBytes) {
        error = QStringLiteral("larger than %1 bytes").arg(maxIndexBytes);
    } else if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else {
        // What the open file holds and one byte more, to notice one that grew past the limit; asking
        // for the limit itself would have the whole limit allocated.
        const QByteArray data = file.read(std::min(file.size(), maxIndexBytes) + 1);
        // Checked before the data is decoded, so a read that broke off halfway is not mistaken for
        // a damaged index.
        if (file.error() != QFileDevice::NoError) {
            error = file.errorString();
        } else if (data.size() > maxIndexBytes) {
            // The limit itself still passes: 67,108,864 bytes are decoded, while 67,108,865 end up
            // here.
            error = QStringLiteral("larger than %1 bytes").arg(maxIndexBytes);
        } else if (std::optional<QList<InputHistoryEntry>> decoded = HistoryIndex::decode(data, &error)) {
            // The strict comparison lets records with equal times count as sorted, and the stable
            // sort keeps them in the order of the file.
            const auto newerFirst = [](const InputHistoryEntry& a, const InputHistoryEntry& b) {
                return a.createdAt > b.createdAt;
            };
            // The index is written newest first: sorting an already sorted list still moves every
            // record, which costs a large history more than the check.
            if (!std::is_sorted(decoded->cbegin(), decoded->cend(), newerFirst)) {
                std::stable_sort(decoded->begin(), decoded->end(), newerFirst);
            }
            m_entries = std::move(*decoded);
            return;
        }
        file.close();
    }
    // Each failure above arrives here with m_entries still empty. The file must be moved before
    // anything calls save(), which would replace it with that empty list.
    m_log.write(QStringLiteral("history index load failed: ") + error);
    moveUnreadableIndexAside();
}

void HistoryStore::moveUnreadableIndexAside()
{
    // The next save would replace the file; keep what the user had so it can be recovered.
    const QString stamp = now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = m_indexPath + QStringLiteral(".unreadable-") + stamp;
    // rename() would silently replace an existing target, so taken names are skipped. A second
    // failure within the same second gets the ending "-2", the next one "-3".
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString target = attempt == 1 ? base : base + QStringLiteral("-%1").arg(attempt);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            continue;
        }
        if (std::rename(QFile::encodeName(m_indexPath).constData(), QFile::encodeName(target).constData()) == 0) {
            return;
        }
        // Another name would not cure a failed rename, so the loop ends and writing is blocked.
        break;
    }
    m_indexWriteBlocked = true;
}

void HistoryStore::save()
{
    // While blocked, records still change in memory and are announced, but they last only as long
    // as this store.
    if (m_indexWriteBlocked) {
        m_log.write(QStringLiteral("history index save failed: the unreadable index %1 could not be moved aside")
                        .arg(m_indexPath));
        return;
    }
    // The full list is written each time. After a failure the old index remains on disk, and the
    // next save carries the missed changes as well.
    if (const std::optional<QString> error = writeAtomically(m_indexPath, HistoryIndex::encode(m_entries))) {
        m_log.write(QStringLiteral("history index save failed: ") + *error);
    }
}

// Searches from the newest record, so the dictation under way is normally found at once. Callers
// must handle -1, since expiry can remove a record whose id someone still holds.
qsizetype HistoryStore::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id == id) {
            return i;
        }
    }
    return -1;
}

QUuid HistoryStore::addRecording(const QByteArray& pcm, double duration, const QDateTime& startedAt)
{
    ensureLoaded();
    // One reading of the clock serves both the cleanup and the fallback for createdAt.
    const QDateTime current = now();
    cleanupExpired(current);

    const QUuid id = QUuid::createUuid();
    const QString idText = InputHistoryEntry::idText(id);
    std::optional<QString> audioFileName;
    // The audio is written before the index mentions it, so a record never names a file whose
    // writing failed. Without audio the record is still added, and its text can be filled in
    // later.
    if (!pcm.isEmpty()) {
        const QString fileName = idText + QStringLiteral(".wav");
        const std::optional<QString> error = writeAtomically(m_audioDirectoryPath + u'/' + fileName, wavData(pcm));
        if (error) {
            m_log.write(QStringLiteral("history audio write failed id=%1 error=%2").arg(idText, *error));
        } else {
            audioFileName = fileName;
        }
    }

    InputHistoryEntry entry;
    entry.id = id;
    // A date the index cannot hold would make the whole file unreadable at the next start.
    const bool datable =
        startedAt.isValid() && startedAt.toUTC().date().year() >= 1 && startedAt.toUTC().date().year() <= 9999;
    entry.createdAt = datable ? startedAt : current;
    entry.duration = std::isfinite(duration) ? duration : 0.0;
    entry.state = InputHistoryEntry::State::Recognizing;
    entry.audioFileName = audioFileName;
    // The new record goes to the front whatever its createdAt says. If that breaks the order by
    // date, load() sorts the list the next time it is read.
    m_entries.prepend(std::move(entry));
    save();

    m_log.write(QStringLiteral("history recording saved id=%1 duration=%2 audioBytes=%3")
                    .arg(idText, QString::asprintf("%.3f", duration))
                    .arg(pcm.size()));
    Q_EMIT entriesChanged();
    return id;
}

// The state stays Recognizing. Filling text as well means that a later fail() without partial text
// still leaves this transcript to show.
void HistoryStore::setRawTranscript(const QUuid& id, const QString& text)
{
    ensureLoaded();
    const qsizetype index = indexOf(id);
    if (index < 0) {
        return;
    }
    InputHistoryEntry& entry = m_entries[index];
    entry.rawText = text;
    entry.text = text;
    save();
    // Only the id and the length are logged, not the words that were spoken.
    m_log.write(QStringLiteral("history raw transcript saved id=%1 characters=%2")
                    .arg(InputHistoryEntry::idText(id))
                    .arg(TextUnits::graphemeCount(text)));
    Q_EMIT entriesChanged();
}

void HistoryStore::complete(const QUuid& id, const QString& rawText, const QString& finalText)
{
    ensureLoaded();
    const qsizetype index = indexOf(id);
    if (index < 0) {
        return;
    }
    InputHistoryEntry& entry = m_entries[index];
    entry.rawText = rawText;
    // polishedText is kept only if polishing changed something. Texts that differ merely in
    // Unicode composition count as equal, yet text below still takes finalText exactly as given.
    entry.polishedText = canonicallyEqual(finalText, rawText) ? std::nullopt : std::optional<QString>(finalText);
    entry.text = finalText;
    entry.state = InputHistoryEntry::State::Completed;
    // A failed record can be recognized again, so the traces of the earlier failure are cleared on
    // success.
    entry.errorMessage.reset();
    entry.serviceLogID.reset();
    save();
    m_log.write(QStringLiteral("history recognition completed id=%1 rawCharacters=%2 finalCharacters=%3")
                    .arg(InputHistoryEntry::idText(id))
                    .arg(TextUnits::graphemeCount(rawText))
                    .arg(TextUnits::graphemeCount(finalText)));
    Q_EMIT entriesChanged();
}

void HistoryStore::setLatency(const QUuid& id, const DictationLatency& latency)
{
    ensureLoaded();
    const qsizetype index = indexOf(id);
    // An unchanged value returns early, which spares a rewrite of the whole index and a signal.
    if (index < 0 || m_entries[index].latency == latency) {
        return;
    }
    m_entries[index].latency = latency;
    save();
    Q_EMIT entriesChanged();
}

void HistoryStore::setServedBy(const QUuid& id, const QString& resourceID)
{
    ensureLoaded();
    const qsizetype index = indexOf(id);
    if (index < 0) {
        return;
    }
    // A fixed resource id is whatever was typed in the settings; only a well-formed one is kept.
    const std::optional<QString> served =
        RecognitionResources::isWellFormed(resourceID) ? std::optional<QString>(resourceID) : std::nullopt;
    // Compared after the check above, so a malformed id clears a resource stored earlier, and does
    // nothing if none was stored.
    if (m_entries[index].recognitionResource == served) {
        return;
    }
    m_entries[index].recognitionResource = served;
    save();
    Q_EMIT entriesChanged();
}

void HistoryStore::setEndedBy(const QUuid& id, RecordingEndCause cause)
{
    ensureLoaded();
    const qsizetype index = indexOf(id);
    if (index < 0 || m_entries[index].endedBy == cause) {
        return;
    }
    m_entries[index].endedBy = cause;
    save();
    m_log.write(QStringLiteral("history recording ended by itself id=%1 cause=%2")
                    .arg(InputHistoryEntry::idText(id), RecordingEndCauses::rawValue(cause)));
    Q_EMIT entriesChanged();
}

// Fails every record in the Recognizing state, so it must run before this run's first recording is
// added. With a deferred read, ensureLoaded() may already have done this work, and the answer is
// then 0.
int HistoryStore::failInterrupted(const QString& message)
{
    ensureLoaded();
    const int changed = failRecognizing(message);
    if (changed > 0) {
        save();
        m_log.write(QStringLiteral("history interrupted records failed count=%1").arg(changed));
        Q_EMIT entriesChanged();
    }
    return changed;
}

// Only edits the list. Saving, logging and signalling are left to the caller, because loadNow()
// combines this change with the expiry and emits nothing.
int HistoryStore::failRecognizing(const QString& message)
{
    int changed = 0;
    for (InputHistoryEntry& entry : m_entries) {
        if (entry.state == InputHistoryEntry::State::Recognizing) {
            entry.state = InputHistoryEntry::State::Failed;
            entry.errorMessage = message;
            ++changed;
        }
    }
    return changed;
}

void HistoryStore::fail(const QUuid& id, const QString& message, const QString& partialText,
                        const QString& serviceLogID)
{
    ensureLoaded();
    const qsizetype index = indexOf(id);
    if (index < 0) {
        return;
    }
    InputHistoryEntry& entry = m_entries[index];
    // An empty partial text does not wipe what setRawTranscript() may have stored before.
    if (!partialText.isEmpty()) {
        entry.text = partialText;
    }
    entry.state = InputHistoryEntry::State::Failed;
    entry.errorMessage = message;
    // The id belongs to this failure: an earlier one's goes with it.
    entry.serviceLogID = serviceLogID.isEmpty() ? std::nullopt : std::optional<QString>(serviceLogID);
    // The resource named what produced the text of a recognition that has now failed.
    entry.recognitionResource.reset();
    save();
    m_log.write(QStringLiteral("history recognition failed id=%1 partialCharacters=%2")
                    .arg(InputHistoryEntry::idText(id))
                    .arg(TextUnits::graphemeCount(partialText)));
    Q_EMIT entriesChanged();
}

// Works from the entry alone and does not load the index, so removeExpired() can use it while
// loadNow() is still running.
std::optional<QString> HistoryStore::audioURL(const InputHistoryEntry& entry) const
{
    if (!entry.audioFileName || !isPlainFileName(*entry.audioFileName)) {
        return std::nullopt;
    }
    const QString path = m_audioDirectoryPath + u'/' + *entry.audioFileName;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        return std::nullopt;
    }
    return path;
}

// Each refusal returns no PCM and a message in Chinese. The state is tested before the file name,
// so a running recognition is reported as such even when it has no audio.
PcmReading HistoryStore::readRecordingPCM(const QUuid& id) const
{
    ensureLoaded();
    const qsizetype index = indexOf(id);
    if (index < 0) {
        return PcmReading{std::nullopt, QStringLiteral("这条记录已不存在。")};
    }
    const InputHistoryEntry& entry = m_entries.at(index);
    if (entry.state == InputHistoryEntry::State::Recognizing) {
        // Its dictation is still under way; two recognitions would race for the one record.
        return PcmReading{std::nullopt, QStringLiteral("这条录音正在识别，请稍候再试。")};
    }
    if (!entry.audioFileName) {
        return PcmReading{std::nullopt, QStringLiteral("这条记录没有保存录音，无法重新识别。")};
    }
    if (!isPlainFileName(*entry.audioFileName)) {
        return PcmReading{std::nullopt, QStringLiteral("录音文件名无效，无法重新识别。")};
    }
    RecordingWav::Reading reading = RecordingWav::read(m_audioDirectoryPath + u'/' + *entry.audioFileName);
    return PcmReading{std::move(reading.pcm), reading.error};
}

// The first call may load the index, which already expires records by the store's own clock; this
// pass then applies the time given by the caller.
void HistoryStore::cleanupExpired(const QDateTime& now)
{
    ensureLoaded();
    const qsizetype removed = removeExpired(now);
    if (removed == 0) {
        return;
    }
    save();
    m_log.write(QStringLiteral("history cleanup removed=%1").arg(removed));
    Q_EMIT entriesChanged();
}

qsizetype HistoryStore::removeExpired(const QDateTime& now)
{
    // Without a valid time there is no cutoff to compare with, so nothing is deleted.
    if (!now.isValid()) {
        return 0;
    }
    // With now at 31 January 00:00 UTC the cutoff is 1 January 00:00 UTC. A record created exactly
    // then is kept, and one from a second earlier goes.
    const QDateTime cutoff = now.addSecs(-retentionSeconds);
    const auto expired = [&cutoff](const InputHistoryEntry& entry) { return entry.createdAt < cutoff; };
    qsizetype removed = 0;
    // The files go first, as their names are known only from the records. Should the program end
    // before the index is saved, audioURL() answers nothing for the missing files. The const view
    // avoids copying a shared list.
    for (const InputHistoryEntry& entry : std::as_const(m_entries)) {
        if (!expired(entry)) {
            continue;
        }
        ++removed;
        if (const std::optional<QString> path = audioURL(entry)) {
            QFile::remove(*path); // a file that cannot be deleted is left behind
        }
    }
    if (removed > 0) {
        m_entries.removeIf(expired);
    }
    return removed;
}

QByteArray HistoryStore::wavData(const QByteArray& pcm)
{
    // The size fields are 32-bit; a recording that large (over 37 hours) saturates them.
    constexpr quint64 maxField = std::numeric_limits<quint32>::max();
    const quint64 size = static_cast<quint64>(pcm.size());
    QByteArray wav;
    wav.reserve(44 + pcm.size());
    wav.append("RIFF", 4);
    // This field counts everything after its own 8-byte chunk start: the remaining 36 header bytes
    // plus the data. One second of audio is 32,000 bytes, which gives 32,036 here and 32,000 in
    // the data chunk.
    appendLittleEndian32(wav, static_cast<quint32>(std::min(size + 36, maxField)));
    wav.append("WAVE", 4);
    wav.append("fmt ", 4);
    // The length of the format chunk's body, that is the six fields that follow.
    appendLittleEndian32(wav, 16);
    appendLittleEndian16(wav, 1);     // integer PCM
    appendLittleEndian16(wav, 1);     // mono
    appendLittleEndian32(wav, 16000); // sample rate
    // 16,000 samples of 2 bytes on one channel; this and the block align must change together with
    // the sample format.
    appendLittleEndian32(wav, 32000); // byte rate
    appendLittleEndian16(wav, 2);     // block align
    appendLittleEndian16(wav, 16);    // bits per sample
    wav.append("data", 4);
    appendLittleEndian32(wav, static_cast<quint32>(std::min(size, maxField)));
    wav.append(pcm);
    return wav;
}

QString HistoryStore::newestCompletedText() const
{
    ensureLoaded();
    for (const InputHistoryEntry& entry : m_entries) {
        // Records holding only whitespace are passed over. The trimming is just for this test: the
        // text is returned with its spaces, and an empty string means that none was found.
        if (entry.state == InputHistoryEntry::State::Completed && !entry.text.trimmed().isEmpty()) {
            return entry.text;
        }
    }
    return {};
}
