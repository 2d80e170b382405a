#pragma once

// Recording fakes of the media players and playback streams. They hold a scripted world (which
// players and streams exist, how each is) that the commands change, and answer at once unless told
// to keep answers for the test to release.

#include "app/MediaPlayers.h"
#include "app/PlaybackStreams.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

class FakeMediaPlayers final : public MediaPlayers {
public:
    QList<MediaPlayer> players;
    // Every command, in order: "pause:NAME", "play:NAME".
    QStringList calls;
    // Off: pause() keeps its answer in heldAnswers until the test runs it.
    bool answersAtOnce = true;
    QList<std::function<void()>> heldAnswers;
    // The answer commands get (the player's status changes only when true).
    bool commandsSucceed = true;

    MediaPlayer* find(const QString& busName)
    {
        for (MediaPlayer& player : players) {
            if (player.busName == busName) {
                return &player;
            }
        }
        return nullptr;
    }

    void list(Found found, Done done) override
    {
        for (const MediaPlayer& player : QList<MediaPlayer>(players)) {
            found(player);
        }
        done();
    }
    void pause(const MediaPlayer& player, Answered answered) override
    {
        command(player, QStringLiteral("pause:"), MediaPlayer::Status::Paused, std::move(answered));
    }
    void play(const MediaPlayer& player, Answered answered) override
    {
        command(player, QStringLiteral("play:"), MediaPlayer::Status::Playing, std::move(answered));
    }
    void releaseAnswers()
    {
        for (auto& answer : std::exchange(heldAnswers, {})) {
            answer();
        }
    }

private:
    void command(const MediaPlayer& player, const QString& word, MediaPlayer::Status to, Answered answered)
    {
        calls << word + player.busName;
        auto answer = [this, player, to, answered = std::move(answered)] {
            MediaPlayer* target = find(player.busName);
            const bool ok = commandsSucceed && target != nullptr && target->owner == player.owner;
            if (ok) {
                target->status = to;
            }
            answered(ok);
        };
        if (answersAtOnce) {
            answer();
        } else {
            heldAnswers.append(answer);
        }
    }
};

class FakePlaybackStreams final : public PlaybackStreams {
public:
    QList<PlaybackStream> streams;
    // The server cannot be reached.
    bool down = false;
    // Every setVolume, as "INDEX=V,V".
    QStringList calls;

    PlaybackStream* find(quint32 index)
    {
        for (PlaybackStream& stream : streams) {
            if (stream.index == index) {
                return &stream;
            }
        }
        return nullptr;
    }

    void list(Listed listed) override
    {
        if (down) {
            listed(std::nullopt);
            return;
        }
        listed(streams);
    }
    void setVolume(quint32 index, const QList<quint32>& volume, Answered answered) override
    {
        QStringList parts;
        for (const quint32 v : volume) {
            parts << QString::number(v);
        }
        calls << QString::number(index) + u'=' + parts.join(u',');
        PlaybackStream* stream = down ? nullptr : find(index);
        if (stream != nullptr) {
            stream->volume = volume;
        }
        answered(stream != nullptr);
    }
};
