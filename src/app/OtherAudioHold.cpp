#include "app/OtherAudioHold.h"

#include "app/DiagnosticLog.h"

#include <QPointer>
#include <cmath>
#include <memory>

namespace {

QString statusText(MediaPlayer::Status status)
{
    switch (status) {
    case MediaPlayer::Status::Playing:
        return QStringLiteral("playing");
    case MediaPlayer::Status::Paused:
        return QStringLiteral("paused");
    case MediaPlayer::Status::Stopped:
        return QStringLiteral("stopped");
    case MediaPlayer::Status::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

bool closeTo(const QList<quint32>& a, const QList<quint32>& b, quint32 tolerance)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        const quint32 difference = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
        if (difference > tolerance) {
            return false;
        }
    }
    return true;
}

QString volumeText(const QList<quint32>& volume)
{
    QStringList parts;
    for (const quint32 v : volume) {
        parts.append(QString::number(v));
    }
    return parts.join(u',');
}

} // namespace

OtherAudioHold::OtherAudioHold(OtherAudioComponents components, QObject* parent)
    : QObject(parent)
    , m_c(std::move(components))
{
}

void OtherAudioHold::answered()
{
    --m_inFlight;
    if (isSettled()) {
        Q_EMIT settled();
    }
}

void OtherAudioHold::save()
{
    if (m_record.isEmpty()) {
        m_c.file.remove();
        return;
    }
    if (!m_c.file.write(m_record)) {
        m_c.log.write(QStringLiteral("other audio: cannot write ") + m_c.file.path());
    }
}

void OtherAudioHold::recordingStarted()
{
    const quint64 hold = ++m_hold;
    m_holding = true;
    const OtherAudioMode mode = m_c.mode ? m_c.mode() : OtherAudioMode::Leave;
    if (mode == OtherAudioMode::Leave) {
        return;
    }
    QPointer<OtherAudioHold> self(this);
    if (mode == OtherAudioMode::Lower) {
        started();
        m_c.streams.list([self, hold](const std::optional<QList<PlaybackStream>>& streams) {
            if (!self) {
                return;
            }
            if (streams) {
                self->lowerStreams(*streams, hold);
            }
            self->answered();
        });
        return;
    }
    // The streams of the players being paused fall silent on their own; the rest are lowered once
    // every player has answered (or its time ran out).
    auto pausedPids = std::make_shared<QSet<quint32>>();
    started();
    m_c.players.list(
        [self, hold, pausedPids](const MediaPlayer& player) {
            if (!self || player.status != MediaPlayer::Status::Playing) {
                return;
            }
            if (player.pid != 0) {
                pausedPids->insert(player.pid);
            }
            self->pausePlayer(player, hold);
        },
        [self, hold, pausedPids] {
            if (!self) {
                return;
            }
            if (self->m_holding && self->m_hold == hold) {
                self->started();
                self->m_c.streams.list([self, hold, pausedPids](const std::optional<QList<PlaybackStream>>& streams) {
                    if (!self) {
                        return;
                    }
                    if (streams) {
                        QList<PlaybackStream> others;
                        for (const PlaybackStream& stream : *streams) {
                            if (stream.pid == 0 || !pausedPids->contains(stream.pid)) {
                                others.append(stream);
                            }
                        }
                        self->lowerStreams(others, hold);
                    }
                    self->answered();
                });
            }
            self->answered();
        });
}

void OtherAudioHold::pausePlayer(const MediaPlayer& player, quint64 hold)
{
    if (!m_holding || m_hold != hold || !HeldAudio::isPlayerBusName(player.busName) ||
        !HeldAudio::isUniqueBusName(player.owner)) {
        return;
    }
    const HeldAudio::Player key{player.busName, player.owner};
    if (m_record.players.contains(key) || m_pausing.contains(key) || m_record.players.size() >= HeldAudio::maxPlayers) {
        return;
    }
    // Written down before it is asked for: a run that dies now still gives it back. A pause that
    // never happened leaves the player playing, and a playing player is never "given back".
    m_record.players.append(key);
    save();
    m_pausing.append(key);
    started();
    QPointer<OtherAudioHold> self(this);
    m_c.players.pause(player, [self, player, key, hold](bool ok) {
        if (!self) {
            return;
        }
        self->m_pausing.removeOne(key);
        // A pause that timed out may still have happened: the entry stays, and the give-back asks
        // the player how it is before playing it.
        self->m_c.log.write((ok ? QStringLiteral("other audio paused player=")
                                : QStringLiteral("other audio: pause not confirmed player=")) +
                            player.busName);
        if (!self->m_holding || self->m_hold != hold) {
            // The dictation ended while the pause was on its way.
            self->givePlayersBack({key});
        }
        self->answered();
    });
}

void OtherAudioHold::lowerStreams(const QList<PlaybackStream>& streams, quint64 hold)
{
    // Lowering a stream that carries what we record would lower the user's own voice.
    int carried = 0;
    for (const PlaybackStream& stream : streams) {
        if (stream.feedsCapture) {
            ++carried;
            continue;
        }
        lowerStream(stream, hold);
    }
    if (carried > 0) {
        m_c.log.write(QStringLiteral("other audio left alone streams=") + QString::number(carried) +
                      QStringLiteral(" (they carry what we record)"));
    }
}

void OtherAudioHold::lowerStream(const PlaybackStream& stream, quint64 hold)
{
    if (!m_holding || m_hold != hold) {
        return;
    }
    // Our own streams (a history playback, say) are not other audio; a paused or fixed stream
    // plays nothing we could lower.
    if ((m_c.ownPid != 0 && stream.pid == m_c.ownPid) || stream.corked || !stream.volumeWritable ||
        stream.volume.isEmpty() || stream.volume.size() > HeldAudio::maxChannels || m_lowering.contains(stream.index) ||
        m_record.streams.size() >= HeldAudio::maxStreams) {
        return;
    }
    for (const HeldAudio::Stream& held : std::as_const(m_record.streams)) {
        if (held.index == stream.index) {
            return; // still lowered from the dictation before
        }
    }
    QList<quint32> lowered;
    bool audible = false;
    for (quint32 v : stream.volume) {
        v = std::min(v, HeldAudio::maxVolume);
        audible = audible || v > 0;
        lowered.append(quint32(std::lround(double(v) * loweredShare)));
    }
    if (!audible) {
        return;
    }
    QList<quint32> before;
    for (const quint32 v : stream.volume) {
        before.append(std::min(v, HeldAudio::maxVolume));
    }
    const QString application = HeldAudio::cleanApplication(stream.application);
    m_record.streams.append(HeldAudio::Stream{stream.index, stream.pid, application, before, lowered});
    save();
    m_lowering.insert(stream.index);
    started();
    QPointer<OtherAudioHold> self(this);
    const quint32 index = stream.index;
    const HeldAudio::Stream entry = m_record.streams.constLast();
    m_c.streams.setVolume(index, lowered, [self, entry, hold](bool ok) {
        if (!self) {
            return;
        }
        self->m_lowering.remove(entry.index);
        self->m_c.log.write((ok ? QStringLiteral("other audio lowered stream=")
                                : QStringLiteral("other audio: lowering not confirmed stream=")) +
                            QString::number(entry.index) + QStringLiteral(" application=") + entry.application);
        if (!self->m_holding || self->m_hold != hold) {
            self->giveStreamsBack({entry});
        }
        self->answered();
    });
}

void OtherAudioHold::dictationEnded()
{
    if (!m_holding) {
        return;
    }
    m_holding = false;
    ++m_hold;
    HeldAudio held = m_record;
    // Those still on their way are given back by their own answer.
    held.players.removeIf([this](const HeldAudio::Player& p) { return m_pausing.contains(p); });
    held.streams.removeIf([this](const HeldAudio::Stream& s) { return m_lowering.contains(s.index); });
    giveBack(held);
}

void OtherAudioHold::restoreLeftovers()
{
    const HeldAudioFile::Read read = m_c.file.read();
    if (!read.error.isEmpty()) {
        m_c.log.write(QStringLiteral("other audio: left-over record ignored (") + read.error + u')');
        m_c.file.remove();
        return;
    }
    if (!read.held) {
        return;
    }
    m_c.log.write(QStringLiteral("other audio: giving back what the last run held players=") +
                  QString::number(read.held->players.size()) + QStringLiteral(" streams=") +
                  QString::number(read.held->streams.size()));
    for (const HeldAudio::Player& player : read.held->players) {
        if (!m_record.players.contains(player)) {
            m_record.players.append(player);
        }
    }
    for (const HeldAudio::Stream& stream : read.held->streams) {
        m_record.streams.append(stream);
    }
    if (m_record.isEmpty()) {
        m_c.file.remove();
        return;
    }
    giveBack(*read.held);
}

void OtherAudioHold::giveBack(const HeldAudio& held)
{
    if (!held.players.isEmpty()) {
        givePlayersBack(held.players);
    }
    if (!held.streams.isEmpty()) {
        giveStreamsBack(held.streams);
    }
}

void OtherAudioHold::givePlayersBack(const QList<HeldAudio::Player>& players)
{
    QPointer<OtherAudioHold> self(this);
    auto waiting = std::make_shared<QList<HeldAudio::Player>>(players);
    started();
    m_c.players.list(
        [self, waiting](const MediaPlayer& player) {
            const HeldAudio::Player key{player.busName, player.owner};
            if (!self || !waiting->removeOne(key)) {
                return;
            }
            if (player.status == MediaPlayer::Status::Paused) {
                self->playBack(player);
            } else {
                // Playing again or stopped: the user has taken it over.
                self->m_c.log.write(QStringLiteral("other audio left as the user set it player=") + player.busName +
                                    QStringLiteral(" status=") + statusText(player.status));
                self->forget(key);
            }
        },
        [self, waiting] {
            if (!self) {
                return;
            }
            // Gone, or no answer in time: nothing more we can do for them.
            for (const HeldAudio::Player& key : std::as_const(*waiting)) {
                self->m_c.log.write(QStringLiteral("other audio: player gone or silent player=") + key.busName);
                self->forget(key);
            }
            self->answered();
        });
}

void OtherAudioHold::playBack(const MediaPlayer& player)
{
    const HeldAudio::Player key{player.busName, player.owner};
    started();
    QPointer<OtherAudioHold> self(this);
    m_c.players.play(player, [self, key](bool ok) {
        if (!self) {
            return;
        }
        self->m_c.log.write(
            (ok ? QStringLiteral("other audio resumed player=") : QStringLiteral("other audio: play refused player=")) +
            key.busName);
        self->forget(key);
        self->answered();
    });
}

void OtherAudioHold::giveStreamsBack(const QList<HeldAudio::Stream>& streams)
{
    QPointer<OtherAudioHold> self(this);
    started();
    m_c.streams.list([self, streams](const std::optional<QList<PlaybackStream>>& now) {
        if (!self) {
            return;
        }
        for (const HeldAudio::Stream& held : streams) {
            const PlaybackStream* current = nullptr;
            if (now) {
                for (const PlaybackStream& stream : *now) {
                    if (stream.index == held.index) {
                        current = &stream;
                        break;
                    }
                }
            }
            const QString index = QString::number(held.index);
            if (current == nullptr || current->pid != held.pid ||
                HeldAudio::cleanApplication(current->application) != held.application) {
                self->m_c.log.write(QStringLiteral("other audio: stream gone stream=") + index);
                self->forget(held.index);
                continue;
            }
            if (!closeTo(current->volume, held.lowered, volumeTolerance)) {
                self->m_c.log.write(QStringLiteral("other audio left as the user set it stream=") + index +
                                    QStringLiteral(" volume=") + volumeText(current->volume));
                self->forget(held.index);
                continue;
            }
            self->started();
            const quint32 streamIndex = held.index;
            self->m_c.streams.setVolume(streamIndex, held.before, [self, streamIndex](bool ok) {
                if (!self) {
                    return;
                }
                self->m_c.log.write((ok ? QStringLiteral("other audio restored stream=")
                                        : QStringLiteral("other audio: cannot restore stream=")) +
                                    QString::number(streamIndex));
                self->forget(streamIndex);
                self->answered();
            });
        }
        self->answered();
    });
}

void OtherAudioHold::forget(const HeldAudio::Player& player)
{
    if (m_record.players.removeOne(player)) {
        save();
    }
}

void OtherAudioHold::forget(quint32 streamIndex)
{
    if (m_record.streams.removeIf([streamIndex](const HeldAudio::Stream& s) { return s.index == streamIndex; }) > 0) {
        save();
    }
}
