#pragma once

// The fakes the views' tests share, and a settings file of their own.
#include "support/fakes/FakePermissionsProbe.h"
#include "support/fakes/RecordingDiagnosticLog.h"
#include "support/fakes/RecordingSecretStore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <memory>

// A settings file of its own in a temporary folder.
class TemporarySettings {
public:
    TemporarySettings()
        : m_settings(std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("settings.conf")), QSettings::IniFormat))
    {
    }
    QSettings& settings() { return *m_settings; }
    QString path() const { return m_dir.filePath(QStringLiteral("settings.conf")); }
    // A second reader of the same file, to see what reached the disk.
    std::unique_ptr<QSettings> reopen() const { return std::make_unique<QSettings>(path(), QSettings::IniFormat); }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
};
