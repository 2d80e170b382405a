/*
 * Finds the media players on the session bus and sends them Pause or Play without blocking the
 * event loop. A listing first asks the bus for its names, then puts three questions about each
 * player, and hands a player over once all three replies are in. The callbacks share a listing's
 * state through shared pointers, so it lives until the last reply or timer lets go. A command goes
 * to the connection name recorded as the owner, so a player has to be listed before it can be
 * commanded.
 */
#include "media/MprisPlayers.h"

#include "app/HeldAudio.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace {

const QString dbusService = QStringLiteral("org.freedesktop.DBus");
const QString dbusPath = QStringLiteral("/org/freedesktop/DBus");
const QString dbusInterface = QStringLiteral("org.freedesktop.DBus");
const QString mprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// One player's three answers on their way.
struct Asking {
    MediaPlayer player;
    // Owner, process and status: this must equal the number of ask() calls made per player, or the
    // player is never counted as done.
    int waiting = 3;
    // Set when the owner or the status could not be had; the player is then counted but not
    // reported.
    bool failed = false;
};

// One list(): the players still to answer, and its one done.
struct Listing {
    MediaPlayers::Found found;
    MediaPlayers::Done done;
    int waiting = 0;
    bool finished = false;

    // Reached from the timer, from a failed or empty name list and from the last player. The flag
    // goes up before done runs, so whichever comes second does nothing.
    void finish()
    {
        if (!finished) {
            finished = true;
            if (done) {
                done();
            }
        }
    }
};

} // namespace

MprisPlayers::MprisPlayers(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

MediaPlayer::Status MprisPlayers::statusFrom(const QVariant& value)
{
    QVariant inner = value;
    // Properties.Get wraps its result in a variant, so one layer is taken off first; a bare string
    // passes through unchanged. A wrapped "Paused" gives Paused, a wrapped number fails the type
    // check below and gives Unknown.
    if (inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>()) {
        inner = inner.value<QDBusVariant>().variant();
    }
    if (inner.userType() != QMetaType::QString) {
        return MediaPlayer::Status::Unknown;
    }
    const QString text = inner.toString();
    if (text == QLatin1String("Playing")) {
        return MediaPlayer::Status::Playing;
    }
    if (text == QLatin1String("Paused")) {
        return MediaPlayer::Status::Paused;
    }
    if (text == QLatin1String("Stopped")) {
        return MediaPlayer::Status::Stopped;
    }
    return MediaPlayer::Status::Unknown;
}

void MprisPlayers::list(Found found, Done done)
{
    auto listing = std::make_shared<Listing>();
    listing->found = std::move(found);
    listing->done = std::move(done);
    // Without a bus, done runs before list() returns; on the other paths it runs later from the
    // event loop.
    if (!m_bus.isConnected()) {
        listing->finish();
        return;
    }
    // The whole listing is bounded too: the bus itself may be the one that hangs.
    QTimer::singleShot(m_deadline * 2, this, [listing] { listing->finish(); });
    QPointer<MprisPlayers> self(this);

    const QDBusMessage names =
        QDBusMessage::createMethodCall(dbusService, dbusPath, dbusInterface, QStringLiteral("ListNames"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(names, int(m_deadline.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [self, watcher, listing](QDBusPendingCallWatcher*) {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> namesReply = *watcher;
        if (!self || namesReply.isError()) {
            listing->finish();
            return;
        }
        QStringList players;
        for (const QString& name : namesReply.value()) {
            // Only names that are a player's and that could be logged as they are.
            if (HeldAudio::isPlayerBusName(name) && players.size() < maxPlayers) {
                players.append(name);
            }
        }
        listing->waiting = int(players.size());
        if (players.isEmpty()) {
            listing->finish();
            return;
        }
        // Each call gets the full deadline again. At 500 ms the names may take 500 and the
        // questions, sent together, another 500, which adds up to the 1000 ms the timer above
        // allows.
        const int timeout = int(self->m_deadline.count());
        for (const QString& name : players) {
            auto asking = std::make_shared<Asking>();
            asking->player.busName = name;
            // Runs after each of a player's three replies, good or bad, and acts on the third. A
            // failed player still lowers the listing's count, or done would be held back until the
            // timer. The player is reported before the count drops, so the last one arrives ahead
            // of done.
            auto answered = [listing, asking] {
                if (--asking->waiting > 0) {
                    return;
                }
                if (!asking->failed && !listing->finished && listing->found) {
                    listing->found(asking->player);
                }
                if (--listing->waiting == 0) {
                    listing->finish();
                }
            };
            // Sends one question: take sees only a reply that carries an argument, after runs in
            // either case, and of is the record marked as failed on an error, a timeout or an
            // empty reply.
            auto ask = [self, timeout](const QDBusMessage& message, std::function<void(const QDBusMessage&)> take,
                                       std::function<void()> after, std::shared_ptr<Asking> of) {
                auto* call = new QDBusPendingCallWatcher(self->m_bus.asyncCall(message, timeout), self);
                QObject::connect(
                    call, &QDBusPendingCallWatcher::finished, self,
                    [call, take = std::move(take), after = std::move(after), of](QDBusPendingCallWatcher*) {
                        call->deleteLater();
                        const QDBusMessage reply = call->reply();
                        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                            take(reply);
                        } else {
                            of->failed = true;
                        }
                        after();
                    });
            };
            QDBusMessage owner =
                QDBusMessage::createMethodCall(dbusService, dbusPath, dbusInterface, QStringLiteral("GetNameOwner"));
            owner << name;
            ask(
                owner,
                [asking](const QDBusMessage& reply) {
                    const QVariant value = reply.arguments().constFirst();
                    // A player without a unique connection name is dropped, as command() would
                    // have no address for it.
                    if (value.userType() == QMetaType::QString && HeldAudio::isUniqueBusName(value.toString())) {
                        asking->player.owner = value.toString();
                    } else {
                        asking->failed = true;
                    }
                },
                answered, asking);
            // The throwaway Asking passed below takes the failure mark, so an error here leaves
            // the player in the list with its pid as it was.
            QDBusMessage pid = QDBusMessage::createMethodCall(dbusService, dbusPath, dbusInterface,
                                                              QStringLiteral("GetConnectionUnixProcessID"));
            pid << name;
            // The bus may not know a peer's process; the player is still one.
            ask(
                pid,
                [asking](const QDBusMessage& reply) {
                    const QVariant value = reply.arguments().constFirst();
                    if (value.userType() == QMetaType::UInt) {
                        asking->player.pid = value.toUInt();
                    }
                },
                answered, std::make_shared<Asking>());
            QDBusMessage status = QDBusMessage::createMethodCall(
                name, mprisPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            status << playerInterface << QStringLiteral("PlaybackStatus");
            ask(
                status,
                [asking](const QDBusMessage& reply) {
                    // An unfamiliar status word still lists the player, as Unknown; only an error
                    // or an empty reply drops it.
                    asking->player.status = statusFrom(reply.arguments().constFirst());
                },
                answered, asking);
        }
    });
}

void MprisPlayers::pause(const MediaPlayer& player, Answered answered)
{
    command(player, QStringLiteral("Pause"), std::move(answered));
}

void MprisPlayers::play(const MediaPlayer& player, Answered answered)
{
    command(player, QStringLiteral("Play"), std::move(answered));
}

void MprisPlayers::command(const MediaPlayer& player, const QString& method, Answered answered)
{
    // Sent to the connection that owned the name when it was listed: a player that has been
    // replaced by another under the same name is not ours to command.
    if (!m_bus.isConnected() || !HeldAudio::isUniqueBusName(player.owner)) {
        answered(false);
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(player.owner, mprisPath, playerInterface, method);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, int(m_deadline.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, answered = std::move(answered)](QDBusPendingCallWatcher*) {
                watcher->deleteLater();
                // True means the call came back without an error, not that the player's status
                // changed; a timeout counts as an error.
                answered(!watcher->isError());
            });
}
