#pragma once

#include "app/MediaPlayers.h"

#include <QDBusConnection>
#include <QObject>
#include <chrono>

// The media players of the session bus, through the MPRIS interface every common player offers
// (org.mpris.MediaPlayer2.Player at /org/mpris/MediaPlayer2). Every call is asynchronous and has
// the deadline; a player that hangs, vanishes or answers something that is not MPRIS is left out.
class MprisPlayers final : public QObject, public MediaPlayers {
    Q_OBJECT

public:
    // Real players answer in about a millisecond; one that takes this long is not waited for.
    static constexpr std::chrono::milliseconds defaultDeadline{500};
    // A session with more players than this is answered with the first ones.
    static constexpr int maxPlayers = 32;

    explicit MprisPlayers(QDBusConnection bus, QObject* parent = nullptr);
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }

    void list(Found found, Done done) override;
    void pause(const MediaPlayer& player, Answered answered) override;
    void play(const MediaPlayer& player, Answered answered) override;

    // What a PlaybackStatus answer means; Unknown for anything but the three words.
    static MediaPlayer::Status statusFrom(const QVariant& value);

private:
    void command(const MediaPlayer& player, const QString& method, Answered answered);

    QDBusConnection m_bus;
    std::chrono::milliseconds m_deadline = defaultDeadline;
};
