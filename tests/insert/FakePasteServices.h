#pragma once

#include "insert/ActiveWindowClass.h"
#include "insert/ClipboardWriter.h"
#include "insert/KeystrokePoster.h"

#include <QStringList>

class FakeClipboard final : public ClipboardWriter {
public:
    QStringList texts;
    quint64 count = 0;

    void setText(const QString& text) override
    {
        texts.append(text);
        ++count;
    }
    quint64 changeCount() const override { return count; }
};

class FakeKeystrokes final : public KeystrokePoster {
public:
    bool available = true;
    bool succeeds = true;
    // One entry per paste: whether Shift was held.
    std::vector<bool> pastes;

    bool canPost() const override { return available; }
    bool postPaste(bool withShift) override
    {
        pastes.push_back(withShift);
        return succeeds;
    }
};

class FakeActiveWindow final : public ActiveWindowClass {
public:
    QString windowClass;
    QString activeWindowClass() const override { return windowClass; }
};
