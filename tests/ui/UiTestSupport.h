#pragma once

#include "app/DiagnosticLog.h"
#include "app/PermissionsProbe.h"
#include "config/SecretStore.h"

#include <QCoreApplication>
#include <QHash>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

// An in-memory secret store.
class FakeSecretStore : public SecretStore {
public:
    std::optional<QString> read(const QString& account) override
    {
        const auto it = items.constFind(account);
        return it == items.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    std::optional<KeychainError> save(const QString& value, const QString& account) override
    {
        items.insert(account, value);
        return std::nullopt;
    }
    QHash<QString, QString> items;
};

// Permission answers a test sets and changes, safe to ask from any thread. It counts the questions
// and remembers whether any came on the GUI thread.
class FakePermissionsProbe : public PermissionsProbe {
public:
    bool microphoneAuthorized() const override { return answer(microphone); }
    bool accessibilityTrusted() const override { return answer(accessibility); }
    bool inputMonitoringAllowed() const override { return answer(inputMonitoring); }
    std::atomic<bool> microphone = false;
    std::atomic<bool> accessibility = false;
    std::atomic<bool> inputMonitoring = false;
    mutable std::atomic<int> questions = 0;
    mutable std::atomic<bool> askedOnGuiThread = false;

private:
    bool answer(const std::atomic<bool>& value) const
    {
        ++questions;
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            askedOnGuiThread = true;
        }
        return value;
    }
};

class RecordingDiagnosticLog : public DiagnosticLog {
public:
    void write(const QString& message) override
    {
        const std::lock_guard lock(m_mutex);
        m_lines.append(message);
    }
    void system(const QString& message) override { write(message); }
    QStringList lines() const
    {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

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
