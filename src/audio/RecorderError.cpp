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
