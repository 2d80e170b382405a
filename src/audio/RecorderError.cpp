#include "audio/RecorderError.h"

QString describe(RecorderError error)
{
    switch (error) {
    case RecorderError::noInputDevice:
        return QStringLiteral("没有找到可用的麦克风。");
    case RecorderError::cannotCreateConverter:
        return QStringLiteral("无法创建 16 kHz 音频转换器。");
    }
    return {};
}

QString RecorderNotices::choiceReplaced(const QString& label)
{
    return QStringLiteral("所选麦克风“%1”已不可用，已改用系统默认麦克风。").arg(label);
}

QString RecorderNotices::captureEnded()
{
    return QStringLiteral("麦克风已断开，之后的声音没有录下；已录下的部分照常识别。");
}
