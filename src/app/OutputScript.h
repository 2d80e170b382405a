#pragma once

#include <QString>

// The script dictated Chinese goes out in (the "文字" setting). Simplified is how the recogniser
// writes, so it means no conversion.
enum class OutputScript { Simplified, TraditionalTaiwan, TraditionalHongKong };

namespace OutputScripts {

// The value kept in the settings file; an unknown value reads as Simplified.
inline QString key(OutputScript script)
{
    switch (script) {
    case OutputScript::TraditionalTaiwan:
        return QStringLiteral("traditional-taiwan");
    case OutputScript::TraditionalHongKong:
        return QStringLiteral("traditional-hongkong");
    case OutputScript::Simplified:
        break;
    }
    return QStringLiteral("simplified");
}

inline OutputScript fromKey(const QString& key)
{
    if (key == QLatin1String("traditional-taiwan")) {
        return OutputScript::TraditionalTaiwan;
    }
    if (key == QLatin1String("traditional-hongkong")) {
        return OutputScript::TraditionalHongKong;
    }
    return OutputScript::Simplified;
}

// As the settings page names it.
inline QString label(OutputScript script)
{
    switch (script) {
    case OutputScript::TraditionalTaiwan:
        return QStringLiteral("繁體（臺灣）");
    case OutputScript::TraditionalHongKong:
        return QStringLiteral("繁體（香港）");
    case OutputScript::Simplified:
        break;
    }
    return QStringLiteral("简体（默认）");
}

} // namespace OutputScripts
