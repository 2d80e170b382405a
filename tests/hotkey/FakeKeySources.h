#pragma once

#include "hotkey/GlobalKeySource.h"
#include "hotkey/RawKeyboardSource.h"

#include <QStringList>

// A desktop key source that records what the monitor asks of it and lets a test deliver keys.
class FakeGlobalKeySource final : public GlobalKeySource {
public:
    bool displayPresent = true;
    bool grantGrabs = true;
    bool grantEscape = true;
    bool rawAvailable = true;
    QStringList calls;

    bool open() override
    {
        calls.append(QStringLiteral("open"));
        return displayPresent;
    }
    void close() override { calls.append(QStringLiteral("close")); }
    bool grabHotkey(HotkeyChoice choice) override
    {
        calls.append(QStringLiteral("grab ") + HotkeyChoices::rawValue(choice));
        return grantGrabs;
    }
    bool setEscapeGrabbed(bool grabbed) override
    {
        calls.append(grabbed ? QStringLiteral("grab Escape") : QStringLiteral("ungrab Escape"));
        return grabbed && grantEscape;
    }
    bool listenRaw() override
    {
        calls.append(QStringLiteral("listen raw"));
        return rawAvailable;
    }
    ModifierMasks modifierMasks() const override { return {}; }

    void grabbed(const KeyEvent& event) const { deliverGrabbed(event); }
    void raw(const KeyEvent& event) const { deliverRaw(event); }
};

// A raw keyboard source that answers with a chosen status and lets a test report key changes.
class FakeRawKeyboardSource final : public RawKeyboardSource {
public:
    int status = 0;
    int openedKeyCode = -1;
    int closes = 0;
    std::function<void(bool)> onChange;

    int open(int keyCode, std::function<void(bool isDown)> callback) override
    {
        openedKeyCode = keyCode;
        onChange = std::move(callback);
        return status;
    }
    void close() override
    {
        ++closes;
        onChange = nullptr;
    }
    void report(bool isDown) const
    {
        if (onChange) {
            onChange(isDown);
        }
    }
};
