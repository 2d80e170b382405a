#include "app/DictationPresenter.h"

#include "app/DictationSettings.h"
#include "app/MainWindowPresenter.h"
#include "app/Overlay.h"
#include "app/StatusIndicator.h"
#include "app/TextUnits.h"

DictationPresenter::DictationPresenter(Overlay& overlay, DictationSettings& statusLine, StatusIndicator& tray)
    : m_overlay(overlay)
    , m_statusLine(statusLine)
    , m_tray(tray)
{
}

QString DictationPresenter::tooShortRecord()
{
    return QStringLiteral("录音时间太短，未进行识别。");
}

QString DictationPresenter::sessionEndedEarlyRecord()
{
    return QStringLiteral("识别会话已提前结束，本段录音未识别。");
}

QString DictationPresenter::quitRecord()
{
    return QStringLiteral("程序退出，本段录音未识别。");
}

QString DictationPresenter::microphoneRefused()
{
    return QStringLiteral("需要麦克风权限才能录音。");
}

void DictationPresenter::showRecording(bool latched, const QString& note)
{
    m_tray.showRecording();
    m_overlay.show(latched ? OverlayPhase::recordingLocked(note) : OverlayPhase::recording(note));
}

void DictationPresenter::showLatched(const QString& note)
{
    m_overlay.show(OverlayPhase::recordingLocked(note));
}

void DictationPresenter::showRecordingNote(bool latched, const QString& note)
{
    m_overlay.show(latched ? OverlayPhase::recordingLocked(note) : OverlayPhase::recording(note));
}

void DictationPresenter::showTranscribing(bool polishing)
{
    // Without a polish key nothing is tidied up: the card must not say it is.
    m_overlay.show(
        OverlayPhase::transcribing(polishing ? QStringLiteral("正在整理文字") : QStringLiteral("正在识别文字")));
}

void DictationPresenter::showInterim(const QString& text)
{
    m_overlay.show(OverlayPhase::transcribing(text));
}

void DictationPresenter::showPolishing()
{
    m_overlay.show(OverlayPhase::transcribing(QStringLiteral("正在轻度整理")));
}

void DictationPresenter::showIdle()
{
    m_tray.showIdle();
}

void DictationPresenter::hideCard()
{
    m_overlay.hide();
}

void DictationPresenter::showCancelled()
{
    m_tray.showIdle();
    m_overlay.show(OverlayPhase::cancelled(), cancelledOverlaySeconds);
    m_statusLine.setStatus(StatusLine::info(QStringLiteral("本次录音已取消，未识别、未保存。")));
}

void DictationPresenter::showError(const QString& message)
{
    m_tray.showIdle();
    m_overlay.show(OverlayPhase::error(message), errorOverlaySeconds);
    m_statusLine.setStatus(StatusLine::alert(message));
}

void DictationPresenter::askForSpeechKey()
{
    // "请先填写豆包 API Key。", or its APP ID + Access Token form, as the chosen credentials go.
    m_statusLine.setStatus(StatusLine::alert(m_statusLine.missingCredentialsMessage()));
    present(AppSection::Settings);
}

void DictationPresenter::showSaveFailure(const QString& message)
{
    m_statusLine.setStatus(StatusLine::alert(message));
    present(AppSection::Settings);
}

void DictationPresenter::showCaptureNotice(const QString& text)
{
    m_statusLine.setStatus(StatusLine::alert(text));
}

void DictationPresenter::showDictationResult(const QString& text, const ErrorDescription& error, PolishNote note,
                                             const QString& polishError, bool copyOnly, const QString& captureNotice)
{
    StatusLine done;
    switch (note) {
    case PolishNote::None:
        done = StatusLine::info(QStringLiteral("轻度整理完成，文字已复制") +
                                (copyOnly ? QStringLiteral("。") : QStringLiteral("并粘贴。")));
        break;
    case PolishNote::NotConfigured:
        done = StatusLine::info(QStringLiteral("未配置火山方舟 API Key，已使用原始识别文字。"));
        break;
    case PolishNote::Failed:
        done = StatusLine::alert(QStringLiteral("轻度整理失败，已使用原始识别文字：") + polishError);
        break;
    case PolishNote::Rejected:
        done = StatusLine::info(QStringLiteral("轻度整理结果改动过大，已为你保留并使用原始识别文字。"));
        break;
    }
    if (!captureNotice.isEmpty()) {
        done = StatusLine::alert(done.text + captureNotice);
    }
    showInsertion(text, error, done);
}

void DictationPresenter::showPasteNotDelivered(const QString& message)
{
    m_overlay.show(OverlayPhase::error(message), insertionErrorOverlaySeconds);
    m_statusLine.setStatus(StatusLine::alert(message));
}

void DictationPresenter::showPasteLastBusy()
{
    // The card belongs to the dictation in flight; the status line says why nothing happens.
    m_statusLine.setStatus(StatusLine::info(QStringLiteral("正在听写，结束后才能再次粘贴上一条。")));
}

void DictationPresenter::showNothingToPasteAgain()
{
    const QString message = QStringLiteral("没有可再次粘贴的文字。");
    m_overlay.show(OverlayPhase::error(message), errorOverlaySeconds);
    m_statusLine.setStatus(StatusLine::info(message));
}

bool DictationPresenter::showPasteLastResult(const QString& text, const ErrorDescription& error, bool copyOnly)
{
    return showInsertion(
        text, error,
        StatusLine::info(copyOnly ? QStringLiteral("上一条文字已复制。") : QStringLiteral("上一条文字已复制并粘贴。")));
}

bool DictationPresenter::showInsertion(const QString& text, const ErrorDescription& error, const StatusLine& success)
{
    if (error) {
        m_overlay.show(OverlayPhase::error(*error), insertionErrorOverlaySeconds);
        m_statusLine.setStatus(StatusLine::alert(*error));
        return false;
    }
    const QString preview = TextUnits::graphemeCount(text) <= previewLength
                                ? text
                                : TextUnits::graphemePrefix(text, previewLength) + QStringLiteral("…");
    m_overlay.show(OverlayPhase::success(preview), successOverlaySeconds);
    m_statusLine.setStatus(success);
    return true;
}

void DictationPresenter::present(AppSection section)
{
    if (m_mainWindow) {
        m_mainWindow->present(section);
    }
}
