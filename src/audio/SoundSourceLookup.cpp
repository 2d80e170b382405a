#include "audio/SoundSourceLookup.h"

#include "app/OutsideText.h"

#include <pulse/introspect.h>

bool SoundSourceInfo::hasUsableFormat() const
{
    return found && pa_sample_spec_valid(&sampleFormat) != 0 && pa_channel_map_valid(&channelMap) != 0;
}

bool SoundSourceLookup::start(pa_context* context, const QByteArray& name, Done done)
{
    cancel();
    if (context == nullptr) {
        return false;
    }
    m_done = std::move(done);
    const bool asked =
        name.isEmpty() ? m_operation.hold(pa_context_get_server_info(context, &SoundSourceLookup::onServerInfo, this))
                       : askSource(context, name);
    if (!asked) {
        m_done = nullptr;
    }
    return asked;
}

void SoundSourceLookup::cancel()
{
    m_operation.cancel();
    m_done = nullptr;
}

bool SoundSourceLookup::askSource(pa_context* context, const QByteArray& name)
{
    m_info = SoundSourceInfo{};
    m_info.name = name;
    return m_operation.hold(
        pa_context_get_source_info_by_name(context, name.constData(), &SoundSourceLookup::onSourceInfo, this));
}

void SoundSourceLookup::onServerInfo(pa_context* context, const pa_server_info* info, void* self)
{
    auto* lookup = static_cast<SoundSourceLookup*>(self);
    lookup->m_operation.finished();
    const QByteArray name =
        info != nullptr && info->default_source_name != nullptr ? QByteArray(info->default_source_name) : QByteArray();
    if (name.isEmpty() || !lookup->askSource(context, name)) {
        lookup->m_info = SoundSourceInfo{};
        lookup->finish();
    }
}

void SoundSourceLookup::onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self)
{
    auto* lookup = static_cast<SoundSourceLookup*>(self);
    if (eol == 0 && info != nullptr) {
        SoundSourceInfo& found = lookup->m_info;
        found.found = true;
        found.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        if (info->description != nullptr) {
            found.description = OutsideText::serviceWords(QString::fromUtf8(info->description));
        }
        found.sampleFormat = info->sample_spec;
        found.channelMap = info->channel_map;
        return;
    }
    lookup->m_operation.finished();
    lookup->finish();
}

void SoundSourceLookup::finish()
{
    // Moved out first: the answer may start the next question.
    const Done done = std::move(m_done);
    m_done = nullptr;
    if (done) {
        done(m_info);
    }
}
