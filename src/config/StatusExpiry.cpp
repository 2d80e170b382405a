#include "config/StatusExpiry.h"

#include "config/AppConfig.h"

StatusExpiry::StatusExpiry(AppConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_noteExpiry(this)
{
    m_noteExpiry.setSingleShot(true);
    m_noteExpiry.setInterval(defaultNoteLifetime);
    connect(&m_noteExpiry, &QTimer::timeout, this, [this] {
        if (m_config.status().severity == StatusLine::Severity::Info) {
            m_config.setStatus({});
        }
    });
    connect(&m_config, &AppConfig::statusMessageChanged, this, &StatusExpiry::statusChanged);
    statusChanged();
}

void StatusExpiry::statusChanged()
{
    // Every new line gets its own full time; an alert is not timed at all.
    const StatusLine status = m_config.status();
    if (status.severity == StatusLine::Severity::Info && !status.text.isEmpty()) {
        m_noteExpiry.start();
    } else {
        m_noteExpiry.stop();
    }
}

void StatusExpiry::newActionStarted()
{
    m_config.setStatus({});
}
