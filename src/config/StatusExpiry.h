#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

class AppConfig;

// Keeps the status line from outliving what it reports. A note (say "已保存。…" or how the last
// text was produced) is cleared once it has been up for a while; an alert stays until something
// replaces it, or until the user starts something new.
class StatusExpiry : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultNoteLifetime{std::chrono::seconds(30)};

    // The settings outlive this object.
    explicit StatusExpiry(AppConfig& config, QObject* parent = nullptr);

    void setNoteLifetime(std::chrono::milliseconds lifetime) { m_noteExpiry.setInterval(lifetime); }

    // A new dictation has begun: whatever the line said about an earlier action is over.
    void newActionStarted();

private:
    void statusChanged();

    AppConfig& m_config;
    QTimer m_noteExpiry;
};
