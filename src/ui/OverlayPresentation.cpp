#include "ui/OverlayPresentation.h"

namespace AccentColors {
QColor red()
{
    return QColor(255, 59, 48);
}
QColor blue()
{
    return QColor(10, 132, 255);
}
QColor green()
{
    return QColor(48, 199, 89);
}
QColor orange()
{
    return QColor(255, 149, 0);
}
} // namespace AccentColors

OverlayPresentation OverlayPresentation::forPhase(const OverlayPhase& phase)
{
    using Symbols::Symbol;
    switch (phase.kind()) {
    case OverlayPhase::Kind::Recording:
        return {Symbol::Waveform, AccentColors::red(), QStringLiteral("正在听…"),
                phase.text().isEmpty() ? QStringLiteral("松开快捷键完成") : phase.text(), Indicator::LevelBars};
    case OverlayPhase::Kind::RecordingLocked:
        return {Symbol::LockFill, AccentColors::red(), QStringLiteral("持续录音中…"),
                phase.text().isEmpty() ? QStringLiteral("再次按快捷键完成 · Esc 取消") : phase.text(),
                Indicator::LevelBars};
    case OverlayPhase::Kind::Transcribing:
        return {Symbol::Sparkles, AccentColors::blue(), QStringLiteral("豆包正在识别"),
                phase.text().isEmpty() ? QStringLiteral("正在整理文字") : phase.text(), Indicator::Spinner};
    case OverlayPhase::Kind::Success:
        return {Symbol::Checkmark, AccentColors::green(), QStringLiteral("已输入"), phase.text(), Indicator::None};
    case OverlayPhase::Kind::Error:
        return {Symbol::Exclamationmark, AccentColors::orange(), QStringLiteral("没有完成"), phase.text(),
                Indicator::None};
    case OverlayPhase::Kind::Cancelled:
        return {Symbol::Xmark, AccentColors::orange(), QStringLiteral("已取消"),
                QStringLiteral("本次录音未识别、未保存"), Indicator::None};
    case OverlayPhase::Kind::Notice:
        return {Symbol::Exclamationmark, AccentColors::blue(), QStringLiteral("需要你的确认"), phase.text(),
                Indicator::None};
    }
    return {Symbol::Waveform, AccentColors::red(), QString(), QString(), Indicator::None};
}
