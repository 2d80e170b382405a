#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The microphones the settings page offers, as the sound server last listed them. The program
// keeps it current from the sound server; the page only reads it and follows its changes.
class MicrophoneSources : public QObject {
    Q_OBJECT
public:
    struct Source {
        // The sound server's name: what is stored.
        QString name;
        // What the user reads, already cleaned.
        QString description;

        bool operator==(const Source&) const = default;
    };

    using QObject::QObject;

    QList<Source> sources() const { return m_sources; }
    // Announces a change only when the list differs.
    void setSources(const QList<Source>& sources)
    {
        if (sources != m_sources) {
            m_sources = sources;
            Q_EMIT changed();
        }
    }

Q_SIGNALS:
    void changed();

private:
    QList<Source> m_sources;
};
