#pragma once

#include "app/DesktopCapabilities.h"
#include "app/StatusLine.h"
#include "portal/PortalRemoteDesktopKeys.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Overlay;

// Asks the desktop for the paste keyboard (the RemoteDesktop portal) at the moments a user expects
// the question, and says beforehand what the desktop is about to ask: at start-up on the card,
// from the settings page on its status line. Never in the middle of a paste: a dictation that ends
// while the question is open or was declined is copied, and the keys say why.
class PasteKeysConsent final : public QObject {
    Q_OBJECT

public:
    // What GNOME's dialog asks and which two things open the way; the words are GNOME's own.
    static inline const QString gnomeExplanation =
        QStringLiteral("GNOME 会询问是否允许声笺输入法模拟按键：请打开“允许远程交互”并点击“共享”。");
    // Other desktops' dialogs differ; this is said only once a question seems to be up.
    static inline const QString desktopExplanation =
        QStringLiteral("桌面正在询问是否允许声笺输入法模拟按键（用于自动粘贴）：请在弹出的窗口中允许。");

    // overlayIsFree: whether the card may be used now (no dictation is showing on it); question:
    // what the desktop is known to ask.
    PasteKeysConsent(PortalRemoteDesktopKeys& keys, Overlay& overlay, std::function<bool()> overlayIsFree,
                     DesktopCapabilities::PasteKeysQuestion question, QObject* parent = nullptr);

    // At start-up, when automatic paste is on.
    void askAtStartUp();
    // The user asked from the settings page: what the status line should say, or nothing when the
    // keys need no asking.
    std::optional<StatusLine> askFromSettings();

    // How long a question elsewhere than GNOME is given before the card says one is up.
    void setQuietPeriod(std::chrono::milliseconds period) { m_quietPeriod = period; }

private:
    bool isGnome() const;
    void ask(bool onCard);
    void onStateChanged(PortalRemoteDesktopKeys::State state);

    PortalRemoteDesktopKeys& m_keys;
    Overlay& m_overlay;
    std::function<bool()> m_overlayIsFree;
    const DesktopCapabilities::PasteKeysQuestion m_question;
    std::chrono::milliseconds m_quietPeriod{1000};
    bool m_noticeShown = false;
    bool m_asking = false;
    quint64 m_askSerial = 0;
};
