/*
 * Converts the record of paused players and lowered streams to and from compact JSON, and keeps it
 * in one file. Writing goes from encode() through a temporary file that replaces the last record;
 * reading opens the file with care, takes a bounded number of bytes and hands them to decode().
 * decode() is all or nothing: one bad field rejects the whole record, so a caller never gets half
 * of one. The name checks and cleanApplication() are shared rules: what a caller stores must
 * already satisfy them, or the record will not be read back.
 */
#include "app/HeldAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// decode() accepts this number alone, so raising it makes records already on disk invalid. It has
// to change with the set of fields, since decode() also checks how many there are.
constexpr int recordVersion = 1;
// The final dot belongs to the prefix, so what follows it starts at a new name element.
const QString playerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");

bool isNameChar(QChar c, bool allowDigitStart)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'-' ||
           (allowDigitStart && c >= u'0' && c <= u'9');
}

// The bus's own rule for names: dot-separated elements of [A-Za-z0-9_-], none empty.
bool hasBusNameElements(QStringView rest, bool digitsMayStart)
{
    if (rest.isEmpty()) {
        return false;
    }
    bool elementStart = true;
    for (const QChar c : rest) {
        if (c == u'.') {
            if (elementStart) {
                return false;
            }
            elementStart = true;
            continue;
        }
        if (!isNameChar(c, digitsMayStart || !elementStart)) {
            return false;
        }
        elementStart = false;
    }
    return !elementStart;
}

QJsonArray volumeArray(const QList<quint32>& volume)
{
    QJsonArray array;
    for (const quint32 v : volume) {
        // QJsonValue has no constructor for unsigned numbers, so the value is widened to qint64,
        // which holds any quint32 exactly.
        array.append(qint64(v));
    }
    return array;
}

// Gives nothing for a value that is not a number, is negative, is above max or has a fraction;
// nothing is rounded or clamped.
std::optional<quint32> wholeNumber(const QJsonValue& value, quint32 max)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double d = value.toDouble();
    // The range is tested first because converting an out-of-range double to an integer is
    // undefined. The negated form also turns away NaN. For 2.5 the cast gives 2, which differs
    // from 2.5, so it is refused.
    if (!(d >= 0 && d <= double(max)) || d != double(quint64(d))) {
        return std::nullopt;
    }
    return quint32(d);
}

std::optional<QList<quint32>> volumeList(const QJsonValue& value)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    const QJsonArray array = value.toArray();
    // A stream needs at least one channel and may have up to 32; the size is checked before any
    // element is converted.
    if (array.isEmpty() || array.size() > HeldAudio::maxChannels) {
        return std::nullopt;
    }
    QList<quint32> volume;
    for (const QJsonValue& v : array) {
        const std::optional<quint32> n = wholeNumber(v, HeldAudio::maxVolume);
        if (!n) {
            return std::nullopt;
        }
        volume.append(*n);
    }
    return volume;
}

} // namespace

bool HeldAudio::isPlayerBusName(const QString& name)
{
    // size() counts UTF-16 units, but the prefix and the allowed characters are ASCII, so for a
    // name that passes it equals the byte count. The prefix with nothing after it fails, because
    // an empty rest is refused.
    return name.size() <= maxNameBytes && name.startsWith(playerPrefix) &&
           hasBusNameElements(QStringView(name).mid(playerPrefix.size()), true);
}

bool HeldAudio::isUniqueBusName(const QString& name)
{
    // The colon is skipped and the rest is checked like a player's name, with digits allowed at
    // the start of an element: ":1.42" passes, ":" and ":1." do not.
    return name.size() <= maxNameBytes && name.startsWith(u':') && hasBusNameElements(QStringView(name).mid(1), true);
}

// Cleaning a cleaned name changes nothing, and decode() relies on this: it compares a stored name
// with its cleaned form.
QString HeldAudio::cleanApplication(const QString& name)
{
    QString clean;
    // Walks whole code points and not QChars, so a surrogate pair is judged as one character and
    // dropped as one.
    for (const char32_t scalar : QStringView(name).toUcs4()) {
        if (clean.size() >= maxApplicationChars) {
            break;
        }
        const QChar::Category category = QChar::category(scalar);
        const bool visible = QChar::isPrint(scalar) && category != QChar::Other_Format &&
                             category != QChar::Other_Surrogate && category != QChar::Other_PrivateUse &&
                             category != QChar::Separator_Line && category != QChar::Separator_Paragraph;
        if (!visible || scalar > 0xFFFF) {
            // Characters outside the basic plane would count twice against the limit; a program's
            // name needs none of them.
            continue;
        }
        clean.append(QChar(char16_t(scalar)));
    }
    return clean;
}

// Checks none of the limits decode() sets. Counts, bus names, application names and paired volumes
// must already be within them, or the written record will be refused at the next start.
QByteArray HeldAudio::encode() const
{
    QJsonArray playerArray;
    for (const Player& player : players) {
        playerArray.append(
            QJsonObject{{QStringLiteral("name"), player.busName}, {QStringLiteral("owner"), player.owner}});
    }
    QJsonArray streamArray;
    for (const Stream& stream : streams) {
        streamArray.append(QJsonObject{{QStringLiteral("index"), qint64(stream.index)},
                                       {QStringLiteral("pid"), qint64(stream.pid)},
                                       {QStringLiteral("application"), stream.application},
                                       {QStringLiteral("before"), volumeArray(stream.before)},
                                       {QStringLiteral("lowered"), volumeArray(stream.lowered)}});
    }
    const QJsonObject root{{QStringLiteral("version"), recordVersion},
                           {QStringLiteral("players"), playerArray},
                           {QStringLiteral("streams"), streamArray}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<HeldAudio> HeldAudio::decode(const QByteArray& bytes)
{
    // The size is tested before parsing, so the parser gets at most 65536 bytes.
    if (bytes.isEmpty() || bytes.size() > maxFileBytes) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    // Exactly three fields are required, so an unknown extra one is refused just as a missing one
    // is.
    if (root.size() != 3 || root.value(QStringLiteral("version")) != QJsonValue(recordVersion) ||
        !root.value(QStringLiteral("players")).isArray() || !root.value(QStringLiteral("streams")).isArray()) {
        return std::nullopt;
    }
    const QJsonArray playerArray = root.value(QStringLiteral("players")).toArray();
    const QJsonArray streamArray = root.value(QStringLiteral("streams")).toArray();
    if (playerArray.size() > maxPlayers || streamArray.size() > maxStreams) {
        return std::nullopt;
    }
    HeldAudio held;
    for (const QJsonValue& value : playerArray) {
        const QJsonObject object = value.toObject();
        const QJsonValue name = object.value(QStringLiteral("name"));
        const QJsonValue owner = object.value(QStringLiteral("owner"));
        // toObject() gives an empty object for any other kind of value, so the lookups above do no
        // harm before this check. The bus names are verified only after both are known to be
        // strings.
        if (!value.isObject() || object.size() != 2 || !name.isString() || !owner.isString() ||
            !isPlayerBusName(name.toString()) || !isUniqueBusName(owner.toString())) {
            return std::nullopt;
        }
        const Player player{name.toString(), owner.toString()};
        // Equality covers name and owner together: the same name under two owners is kept as two
        // players, while an exact repeat rejects the record.
        if (held.players.contains(player)) {
            return std::nullopt;
        }
        held.players.append(player);
    }
    for (const QJsonValue& value : streamArray) {
        const QJsonObject object = value.toObject();
        if (!value.isObject() || object.size() != 5) {
            return std::nullopt;
        }
        // An index may go up to 0xfffffffe, so the largest 32-bit value is refused; a pid must fit
        // a signed 32-bit number.
        const std::optional<quint32> index = wholeNumber(object.value(QStringLiteral("index")), 0xfffffffeU);
        const std::optional<quint32> pid = wholeNumber(object.value(QStringLiteral("pid")), 0x7fffffffU);
        const QJsonValue application = object.value(QStringLiteral("application"));
        const std::optional<QList<quint32>> before = volumeList(object.value(QStringLiteral("before")));
        const std::optional<QList<quint32>> lowered = volumeList(object.value(QStringLiteral("lowered")));
        // The optionals are tested before before and lowered are dereferenced for their sizes.
        // Equal sizes let a reader match the two volumes channel by channel.
        if (!index || !pid || !application.isString() ||
            cleanApplication(application.toString()) != application.toString() || !before || !lowered ||
            before->size() != lowered->size()) {
            return std::nullopt;
        }
        // Streams are told apart by index alone, so two with the same index reject the record even
        // if their other fields differ. With at most 64 streams the plain search stays short.
        for (const Stream& earlier : std::as_const(held.streams)) {
            if (earlier.index == *index) {
                return std::nullopt;
            }
        }
        held.streams.append(Stream{*index, *pid, application.toString(), *before, *lowered});
    }
    return held;
}

QString HeldAudioFile::defaultPath()
{
    const QString name = QStringLiteral("voxmere-held-audio.json");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A variable that is set but does not name an existing folder counts as unset. The fallback's
    // voxmere folder need not exist yet, since write() creates it.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        return QDir(runtime).filePath(name);
    }
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("voxmere/") + name);
}

// Three outcomes: neither field set means no file, held alone means a valid record, and error
// alone means something is there that could not be used.
HeldAudioFile::Read HeldAudioFile::read() const
{
    const QByteArray path = QFile::encodeName(m_path);
    // O_NOFOLLOW makes opening fail when the last path element is a link, which ends as "cannot
    // open". O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            return {};
        }
        return {std::nullopt, QStringLiteral("cannot open")};
    }
    struct stat info {};
    // The check is made on the open descriptor and not on the path, so it concerns the very file
    // that is read afterwards.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // A FIFO or a device under our name is nothing of ours, and must not hold up the start.
        ::close(fd);
        return {std::nullopt, QStringLiteral("not a regular file")};
    }
    QFile file;
    // From here AutoCloseHandle lets the QFile close the descriptor when it goes out of scope; if
    // open() fails, ownership has not passed and it is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {std::nullopt, QStringLiteral("cannot open")};
    }
    // One byte beyond the limit is asked for so that an oversized file shows itself: 65537 bytes
    // make decode() refuse and the error read "too large", while exactly 65536 are still parsed.
    const QByteArray bytes = file.read(HeldAudio::maxFileBytes + 1);
    std::optional<HeldAudio> held = HeldAudio::decode(bytes);
    if (!held) {
        return {std::nullopt, bytes.size() > HeldAudio::maxFileBytes ? QStringLiteral("too large")
                                                                     : QStringLiteral("not a valid record")};
    }
    return {std::move(held), QString()};
}

bool HeldAudioFile::write(const HeldAudio& held) const
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }
    // QSaveFile would follow a link and replace its target, so the link itself is removed first
    // and a plain file takes its place.
    if (info.isSymLink()) {
        QFile::remove(m_path);
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Set before any content is written, so the record's data is not in the file while wider
    // permissions apply.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(held.encode());
    // An earlier failed write makes commit() fail too, so its answer covers both steps. Until it
    // succeeds, the last record stays in place untouched.
    return file.commit();
}

void HeldAudioFile::remove() const
{
    // Removes a link itself and not its target. A file that is already gone is no problem, as the
    // result is not looked at.
    QFile::remove(m_path);
}
