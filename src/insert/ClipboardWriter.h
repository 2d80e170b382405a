#pragma once

#include <QString>

// The desktop clipboard the dictated text is put on.
class ClipboardWriter {
public:
    virtual ~ClipboardWriter() = default;
    // Replaces the clipboard contents with plain text.
    virtual void setText(const QString& text) = 0;
    // Counts every change of the clipboard seen by this process, its own included.
    virtual quint64 changeCount() const = 0;
};
