/*
 * Starts the portal's keyboard and tells the user, on the card or through the settings page, what
 * the desktop may ask. ask() marks a question as open, and onStateChanged() ends it at the first
 * state other than Starting. The outcome goes on the card only if a notice was put there before,
 * which m_noticeShown carries from one to the other.
 */
#include "main/PasteKeysConsent.h"

#include "app/Overlay.h"

#include <QTimer>

namespace {

constexpr double outcomeSeconds = 3.0;

} // namespace

PasteKeysConsent::PasteKeysConsent(PortalRemoteDesktopKeys& keys, Overlay& overlay, std::function<bool()> overlayIsFree,
                                   DesktopCapabilities::PasteKeysQuestion question, QObject* parent)
    : QObject(parent)
    , m_keys(keys)
    , m_overlay(overlay)
    , m_overlayIsFree(std::move(overlayIsFree))
    , m_question(question)
{
    connect(&m_keys, &PortalRemoteDesktopKeys::stateChanged, this, &PasteKeysConsent::onStateChanged);
}

bool PasteKeysConsent::isGnome() const
{
    return m_question == DesktopCapabilities::PasteKeysQuestion::GnomeEverySession;
}

void PasteKeysConsent::askAtStartUp()
{
    ask(true);
}

std::optional<StatusLine> PasteKeysConsent::askFromSettings()
{
    if (m_keys.state() == PortalRemoteDesktopKeys::State::Started) {
        return std::nullopt;
    }
    // While a question is already open this starts nothing, yet the explanation is still returned
    // for the status line.
    ask(false);
    return StatusLine::info(isGnome() ? gnomeExplanation : desktopExplanation);
}

void PasteKeysConsent::ask(bool onCard)
{
    if (m_keys.state() == PortalRemoteDesktopKeys::State::Started ||
        m_keys.state() == PortalRemoteDesktopKeys::State::Starting) {
        return;
    }
    // Set before start(), so that an answer reported from within that call would still count as
    // this question's.
    m_asking = true;
    m_noticeShown = false;
    const quint64 serial = ++m_askSerial;
    if (onCard && isGnome()) {
        // Before the dialog comes up, so the words are there when it does.
        m_overlay.show(OverlayPhase::notice(gnomeExplanation));
        m_noticeShown = true;
    }
    m_keys.start();
    if (onCard && !isGnome()) {
        // Most desktops answer at once without asking anyone; a question still open after a
        // moment is one the user has to answer.
        QTimer::singleShot(m_quietPeriod, this, [this, serial] {
            // An earlier question's timer can still fire. If question 1 was answered and question
            // 2 asked within the delay, the captured 1 no longer equals 2 and nothing is shown.
            if (serial == m_askSerial && m_keys.state() == PortalRemoteDesktopKeys::State::Starting &&
                (!m_overlayIsFree || m_overlayIsFree())) {
                m_overlay.show(OverlayPhase::notice(desktopExplanation));
                m_noticeShown = true;
            }
        });
    }
}

void PasteKeysConsent::onStateChanged(PortalRemoteDesktopKeys::State state)
{
    if (!m_asking || state == PortalRemoteDesktopKeys::State::Starting) {
        return;
    }
    // Ends the question, so later state changes leave the card alone. A question from the settings
    // page puts no notice up, so its answer stays off the card as well.
    m_asking = false;
    const bool shown = std::exchange(m_noticeShown, false);
    // A dictation that began meanwhile owns the card.
    if (!shown || (m_overlayIsFree && !m_overlayIsFree())) {
        return;
    }
    switch (state) {
    case PortalRemoteDesktopKeys::State::Started:
        m_overlay.show(OverlayPhase::success(QStringLiteral("已允许自动粘贴")), outcomeSeconds);
        return;
    case PortalRemoteDesktopKeys::State::Refused:
        m_overlay.show(OverlayPhase::error(QStringLiteral("未允许模拟按键：识别的文字会复制到剪贴板，需手动粘贴。")),
                       outcomeSeconds);
        return;
    case PortalRemoteDesktopKeys::State::Idle:
    case PortalRemoteDesktopKeys::State::Failed:
    case PortalRemoteDesktopKeys::State::Starting:
        break;
    }
    // There is no decision by the user to report here, so the notice is just taken down.
    m_overlay.hide();
}
