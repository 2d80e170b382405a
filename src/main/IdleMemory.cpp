#include "main/IdleMemory.h"

#include <QFile>
#include <QFontDatabase>
#include <QList>
#include <QPixmapCache>
#include <optional>
#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace IdleMemory {

namespace {

// A process's map listing is a few hundred lines; this is far beyond any.
constexpr qint64 mapsLimit = 4 * 1024 * 1024;
// smaps has some twenty lines per mapping.
constexpr qint64 smapsLimit = 32 * 1024 * 1024;

bool isFontFile(const QByteArray& path)
{
    const QByteArray lower = path.toLower();
    for (const char* suffix : {".ttf", ".ttc", ".otf", ".otc"}) {
        if (lower.endsWith(suffix)) {
            return true;
        }
    }
    return false;
}

bool isSharedLibrary(const QByteArray& path)
{
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    return path.startsWith('/') && (name.endsWith(".so") || name.contains(".so."));
}

// "start-end" of a map line, or nothing when the bounds are not two ascending hex numbers.
std::optional<Range> bounds(const QByteArray& field)
{
    const QList<QByteArray> parts = field.split('-');
    bool startOk = false;
    bool endOk = false;
    const Range range{parts.value(0).toULongLong(&startOk, 16), parts.value(1).toULongLong(&endOk, 16)};
    if (parts.size() != 2 || !startOk || !endOk || range.start >= range.end) {
        return std::nullopt;
    }
    return range;
}

} // namespace

void dropFontEngines()
{
    // Qt keeps every font engine it made (a CJK face's tables, the glyphs drawn) for the life of
    // the program and has no call to let them go; unloading an application font does, as it
    // invalidates the font database. So a blank font of our own is loaded and unloaded at once.
    QFile blank(QStringLiteral(":/BlankFont.ttf"));
    if (!blank.open(QIODevice::ReadOnly)) {
        return;
    }
    const int id = QFontDatabase::addApplicationFontFromData(blank.readAll());
    if (id >= 0) {
        QFontDatabase::removeApplicationFont(id);
    }
}

std::vector<Range> fontFileMappings(const QByteArray& maps)
{
    std::vector<Range> ranges;
    for (const QByteArray& line : maps.split('\n')) {
        // start-end perms offset dev inode path
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || !fields.at(5).startsWith('/')) {
            continue;
        }
        const QByteArray& perms = fields.at(1);
        if (perms.size() != 4 || perms.at(0) != 'r' || perms.at(1) != '-' || perms.at(2) != '-') {
            continue;
        }
        // A path with spaces in it was split; its end is what names the kind of file.
        if (!isFontFile(fields.constLast())) {
            continue;
        }
        const QList<QByteArray> bounds = fields.at(0).split('-');
        bool startOk = false;
        bool endOk = false;
        const Range range{bounds.value(0).toULongLong(&startOk, 16), bounds.value(1).toULongLong(&endOk, 16)};
        if (bounds.size() == 2 && startOk && endOk && range.start < range.end) {
            ranges.push_back(range);
        }
    }
    return ranges;
}

std::vector<Range> libraryCodeMappings(const QByteArray& smaps)
{
    std::vector<Range> ranges;
    std::optional<Range> candidate;
    bool clean = false;
    const auto finish = [&] {
        if (candidate && clean) {
            ranges.push_back(*candidate);
        }
        candidate.reset();
        clean = false;
    };
    for (const QByteArray& line : smaps.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty() || fields.at(0).isEmpty()) {
            continue;
        }
        // A mapping's own line: start-end perms offset dev inode [path]; its details follow.
        if (!fields.at(0).endsWith(':')) {
            finish();
            // Exactly six fields: a path with a space or a " (deleted)" file is left alone.
            if (fields.size() == 6 && fields.at(1) == "r-xp" && isSharedLibrary(fields.at(5))) {
                candidate = bounds(fields.at(0));
            }
            continue;
        }
        if (candidate && fields.at(0) == "Anonymous:") {
            clean = fields.size() >= 2 && fields.at(1) == "0";
        }
    }
    finish();
    return ranges;
}

void giveBack()
{
    dropFontEngines();
    QPixmapCache::clear();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    QFile file(QStringLiteral("/proc/self/maps"));
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    for (const Range& range : fontFileMappings(file.read(mapsLimit))) {
        madvise(reinterpret_cast<void*>(range.start), range.end - range.start, MADV_DONTNEED);
    }
    QFile details(QStringLiteral("/proc/self/smaps"));
    if (!details.open(QIODevice::ReadOnly)) {
        return;
    }
    for (const Range& range : libraryCodeMappings(details.read(smapsLimit))) {
        madvise(reinterpret_cast<void*>(range.start), range.end - range.start, MADV_DONTNEED);
    }
}

} // namespace IdleMemory
