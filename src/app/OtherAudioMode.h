#pragma once

#include <QString>
#include <optional>

// What happens to other programs' sound while the user dictates ("录音时其他声音").
enum class OtherAudioMode {
    // Media players that are playing are paused, and other playing streams are lowered.
    Pause,
    // Other programs' playing streams are lowered; players keep playing.
    Lower,
    // Nothing is touched.
    Leave,
};

namespace OtherAudioModes {

inline QString rawValue(OtherAudioMode mode)
{
    switch (mode) {
    case OtherAudioMode::Lower:
        return QStringLiteral("lower");
    case OtherAudioMode::Leave:
        return QStringLiteral("leave");
    case OtherAudioMode::Pause:
        break;
    }
    return QStringLiteral("pause");
}

inline std::optional<OtherAudioMode> fromRawValue(const QString& value)
{
    for (const OtherAudioMode mode : {OtherAudioMode::Pause, OtherAudioMode::Lower, OtherAudioMode::Leave}) {
        if (value == rawValue(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

inline QString title(OtherAudioMode mode)
{
    switch (mode) {
    case OtherAudioMode::Lower:
        return QStringLiteral("降低音量");
    case OtherAudioMode::Leave:
        return QStringLiteral("不处理");
    case OtherAudioMode::Pause:
        break;
    }
    return QStringLiteral("暂停播放（默认）");
}

} // namespace OtherAudioModes
