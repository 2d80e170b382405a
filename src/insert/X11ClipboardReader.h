#pragma once

#include "app/ClipboardWriter.h"

#include <QByteArray>
#include <chrono>

// Reads another X client's CLIPBOARD over a connection of its own, for a worker thread: asking the
// owner for each format is a round trip that an owner may never answer, and the GUI thread must not
// wait for it. The MIME formats are kept (and UTF8_STRING as text/plain where no text/plain is
// offered); the reader gives up, with nothing, once the formats pass maxBytes or the time is up.
class X11ClipboardReader {
public:
    X11ClipboardReader(QByteArray displayName, qint64 maxBytes, std::chrono::milliseconds within);

    // Empty when nobody owns the clipboard.
    std::optional<ClipboardContents> read();

private:
    QByteArray m_displayName;
    qint64 m_maxBytes;
    std::chrono::milliseconds m_within;
};
