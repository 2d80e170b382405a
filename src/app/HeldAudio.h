#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// What we paused and lowered for a dictation, kept on disk while it lasts so that a run that died
// in the middle can give it back at the next start. Small by construction and checked on the way
// in: the file is ours, but anything may have been written to it.
struct HeldAudio {
    struct Player {
        QString busName;
        QString owner;

        bool operator==(const Player&) const = default;
    };
    struct Stream {
        quint32 index = 0;
        quint32 pid = 0;
        QString application;
        // Its own volume before we lowered it, and the volume we set.
        QList<quint32> before;
        QList<quint32> lowered;

        bool operator==(const Stream&) const = default;
    };

    static constexpr qsizetype maxFileBytes = 64 * 1024;
    static constexpr qsizetype maxPlayers = 32;
    static constexpr qsizetype maxStreams = 64;
    static constexpr qsizetype maxChannels = 32;
    static constexpr qsizetype maxNameBytes = 255;
    static constexpr qsizetype maxApplicationChars = 128;
    // Volumes above this are not the server's (PA_VOLUME_MAX).
    static constexpr quint32 maxVolume = 0x7fffffffU;

    QList<Player> players;
    QList<Stream> streams;

    bool isEmpty() const { return players.isEmpty() && streams.isEmpty(); }
    bool operator==(const HeldAudio&) const = default;

    QByteArray encode() const;
    // Nothing for anything that is not a record we could have written: too big, not JSON, a wrong
    // version, a field of the wrong kind, a name that is not a player's, too many of anything,
    // volumes that do not pair up.
    static std::optional<HeldAudio> decode(const QByteArray& bytes);
    // A name the bus could have given a player, and a unique connection name.
    static bool isPlayerBusName(const QString& name);
    static bool isUniqueBusName(const QString& name);
    // A program's name from the sound server as it is kept and logged: only visible characters and
    // spaces, at most maxApplicationChars of them.
    static QString cleanApplication(const QString& name);
};

// The record's file: written whole (replacing the last), read with a size limit, removed once all
// is given back. Never follows a link; files are 0600.
class HeldAudioFile {
public:
    explicit HeldAudioFile(QString path)
        : m_path(std::move(path))
    {
    }

    // $XDG_RUNTIME_DIR/voxmere-held-audio.json, else the same name in the data folder: the sound
    // server and the players of a session live no longer than its runtime folder.
    static QString defaultPath();

    const QString& path() const { return m_path; }
    // Nothing when there is no file. A file that is not a valid record is answered as an error
    // (and left for the caller to remove).
    struct Read {
        std::optional<HeldAudio> held;
        QString error;
    };
    Read read() const;
    // False when it could not be written.
    bool write(const HeldAudio& held) const;
    void remove() const;

private:
    QString m_path;
};
