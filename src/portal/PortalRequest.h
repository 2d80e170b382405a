#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <functional>

class QDBusMessage;
class QDBusPendingCallWatcher;

// Names every portal client needs.
namespace Portal {
inline constexpr char service[] = "org.freedesktop.portal.Desktop";
inline constexpr char objectPath[] = "/org/freedesktop/portal/desktop";
inline constexpr char requestInterface[] = "org.freedesktop.portal.Request";
inline constexpr char sessionInterface[] = "org.freedesktop.portal.Session";

// How long a portal may take: to answer a method call, and to send the Response of a request
// (which may wait for the user to answer a consent dialog).
struct Deadlines {
    std::chrono::milliseconds call{5000};
    std::chrono::milliseconds response{std::chrono::minutes(3)};
};

// "/org/freedesktop/portal/desktop/request/1_42/TOKEN" for the caller ":1.42".
QString requestPath(const QString& uniqueName, const QString& token);
// A fresh token that is a valid object path element.
QString newToken();
// A session handle from a result (string or object path); "" when it is not a sane object path.
QString objectPathFrom(const QVariant& value);
// Tells the portal which desktop entry this (unsandboxed) program is, so its consent dialogs and
// stored permissions carry our name; must go out before any other portal call. Portals before 1.19
// do not offer it and go by the process instead; the answer is not awaited.
void registerHostApp(QDBusConnection bus, const QString& appId);
// Asks the portal to close the session; the answer is not awaited.
void closeSession(QDBusConnection bus, const QString& sessionHandle);
} // namespace Portal

// One portal method call whose outcome arrives later as the Response signal of a request object.
// The Response is subscribed before the call goes out, so it cannot be missed; both the call's
// reply and the Response have a deadline. The request deletes itself after reporting, exactly
// once; cancel() ends it without a report and asks the portal to close the request.
class PortalRequest final : public QObject {
    Q_OBJECT

public:
    struct Outcome {
        enum class Kind { Success, Cancelled, Other, Failed };
        Kind kind = Kind::Failed;
        QVariantMap results;
        // For Failed: why, as one line fit for the log.
        QString error;
    };
    using Done = std::function<void(const Outcome&)>;

    // Calls `method` on the portal's `interface` with `arguments` followed by `options`, to which
    // the handle_token is added. `parent` owns the request until it reports.
    static PortalRequest* start(QDBusConnection bus, const QString& interface, const QString& method,
                                QVariantList arguments, QVariantMap options, Portal::Deadlines deadlines, Done done,
                                QObject* parent);

    void cancel();

private Q_SLOTS:
    void onResponse(const QDBusMessage& message);

private:
    PortalRequest(QDBusConnection bus, Portal::Deadlines deadlines, Done done, QObject* parent);
    void subscribe(const QString& path);
    void unsubscribe();
    void onReply(QDBusPendingCallWatcher* watcher);
    void finish(Outcome outcome);

    QDBusConnection m_bus;
    Portal::Deadlines m_deadlines;
    Done m_done;
    QString m_path;
    QTimer m_deadline;
    bool m_finished = false;
};
