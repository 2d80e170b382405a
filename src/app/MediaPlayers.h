#pragma once

#include <QString>
#include <functional>

// A media player on the session bus (MPRIS) as it answered one query.
struct MediaPlayer {
    enum class Status { Playing, Paused, Stopped, Unknown };

    // Its well-known name, "org.mpris.MediaPlayer2." and the player's own part.
    QString busName;
    // The unique connection name that owned busName when asked: a player that quit and started
    // again is another player.
    QString owner;
    // Its process, 0 when the bus did not say.
    quint32 pid = 0;
    Status status = Status::Unknown;
};

// The media players of the session. Everything is asked without waiting and answered on the GUI
// thread; a player that does not answer within the backend's deadline is left out.
class MediaPlayers {
public:
    using Found = std::function<void(const MediaPlayer& player)>;
    using Done = std::function<void()>;
    using Answered = std::function<void(bool ok)>;

    virtual ~MediaPlayers() = default;

    // Calls found for each player as soon as it has answered, then done once, after the last answer
    // or the deadline. Both may run before list() returns when there is nothing to ask.
    virtual void list(Found found, Done done) = 0;
    // Asks the player (its owner) to pause or to play; ok is false when it refused, vanished or
    // did not answer in time.
    virtual void pause(const MediaPlayer& player, Answered answered) = 0;
    virtual void play(const MediaPlayer& player, Answered answered) = 0;
};
