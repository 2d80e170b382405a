#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// The application's settings file: INI format, the file 0600 in a 0700 folder. Every store that
// keeps small settings (the settings model, the vocabulary, the window navigation) shares the one
// QSettings that open(defaultPath()) returns; a self-test opens its own file elsewhere.
namespace SettingsFile {

// $XDG_CONFIG_HOME/voxmere/settings.conf
QString defaultPath();

// Opens (creating if needed) an INI settings file at path. A missing folder is made 0700, the
// application's own "voxmere" folder is kept 0700, and the file is created 0600 before anything
// is written to it.
std::unique_ptr<QSettings> open(const QString& path);

// Writes pending changes to disk and makes sure the file is still 0600 afterwards.
void sync(QSettings& settings);

} // namespace SettingsFile
