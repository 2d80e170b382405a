#pragma once

#include "app/HotkeyChoice.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Shortcuts the desktop or the input method may already use for the keys a recording shortcut is
// made of. fcitx5's own "trigger input method" keys can be read from its configuration file; for
// everything else only a caution can be given.
namespace HotkeyConflicts {

// Longest fcitx5 configuration file read; the real one is a few kilobytes.
inline constexpr qint64 maxConfigBytes = 64 * 1024;
// At most this many trigger keys are taken from it, each at most this long.
inline constexpr qsizetype maxTriggerKeys = 32;
inline constexpr qsizetype maxKeyLength = 64;

// $XDG_CONFIG_HOME/fcitx5/config (~/.config/fcitx5/config).
QString defaultFcitx5ConfigPath();

// The keys of the [Hotkey/TriggerKeys] section as written, e.g. "Control+space". A file without
// that section leaves fcitx5 on its built-in keys, which are given instead.
QStringList fcitx5TriggerKeys(const QByteArray& config);

// The same from a file: nothing when it is missing, not a regular file, unreadable or too long.
std::optional<QStringList> readFcitx5TriggerKeys(const QString& path);

// Whether an fcitx5 key such as "Control+space" is the chord of choice (the single-key choices
// never match).
bool isChord(HotkeyChoice choice, const QString& fcitx5Key);

// The caution to show when choice is picked, or an empty text. fcitx5Triggers are the keys read
// from fcitx5's configuration, nothing when it could not be read.
QString warning(HotkeyChoice choice, const std::optional<QStringList>& fcitx5Triggers);

} // namespace HotkeyConflicts
