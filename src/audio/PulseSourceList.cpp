#include "audio/PulseSourceList.h"

#include "app/OutsideText.h"

#include <cstring>
#include <pulse/introspect.h>

PulseSourceList::PulseSourceList(SoundServerConnection& connection, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
{
    const SoundServerConnection::Lock lock(m_connection);
    m_connection.attach(*this);
}

PulseSourceList::~PulseSourceList()
{
    const SoundServerConnection::Lock lock(m_connection);
    m_listing.cancel();
    m_connection.detach(*this);
    // Lists queued and not taken yet go with the object.
}

void PulseSourceList::connected(pa_context* context)
{
    requestList(context);
}

void PulseSourceList::disconnected()
{
    // A listing in flight on the old connection never ends; the next one starts afresh.
    m_listing.cancel();
    m_listAgain = false;
    m_collecting.clear();
    publish({});
}

void PulseSourceList::changed(pa_subscription_event_type_t, uint32_t)
{
    // A source came, went or changed its description: the whole list is read again. It is short,
    // and a fresh listing cannot drift from the server the way patching one entry at a time can.
    requestList(m_connection.context());
}

void PulseSourceList::requestList(pa_context* context)
{
    if (context == nullptr) {
        return;
    }
    if (m_listing.isPending()) {
        m_listAgain = true;
        return;
    }
    m_collecting.clear();
    m_listing.hold(pa_context_get_source_info_list(context, &PulseSourceList::onSourceInfo, this));
}

void PulseSourceList::onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* self)
{
    auto* list = static_cast<PulseSourceList*>(self);
    if (eol == 0 && info != nullptr) {
        // A monitor of an output hears what is played, not a microphone.
        if (info->monitor_of_sink != PA_INVALID_INDEX || info->name == nullptr) {
            return;
        }
        const auto nameBytes = static_cast<qsizetype>(strnlen(info->name, maxNameBytes + 1));
        if (nameBytes == 0 || nameBytes > maxNameBytes || list->m_collecting.size() >= maxSources) {
            return;
        }
        const QString name = QString::fromUtf8(info->name, nameBytes);
        QString description =
            info->description != nullptr ? OutsideText::serviceWords(QString::fromUtf8(info->description)) : QString();
        if (description.trimmed().isEmpty()) {
            description = OutsideText::serviceWords(name);
        }
        list->m_collecting.append(SoundSource{name, description});
        return;
    }
    // The end of the listing, or a listing the server could not finish (eol < 0): the latter
    // keeps the last complete list.
    list->m_listing.finished();
    const QList<SoundSource> collected = std::exchange(list->m_collecting, {});
    if (list->m_listAgain) {
        list->m_listAgain = false;
        list->requestList(context);
        return;
    }
    if (eol > 0) {
        list->publish(collected);
    }
}

void PulseSourceList::publish(const QList<SoundSource>& sources)
{
    QMetaObject::invokeMethod(
        this,
        [this, sources] {
            if (m_sources != sources) {
                m_sources = sources;
                Q_EMIT sourcesChanged();
            }
        },
        Qt::QueuedConnection);
}
