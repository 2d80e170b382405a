#include "control/CompositeHotkeySource.h"

CompositeHotkeySource::CompositeHotkeySource(std::vector<HotkeySource*> sources)
    : m_sources(std::move(sources))
{
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        m_sources[i]->setCallbacks({[this, i] { pressedBy(i); }, [this, i] { releasedBy(i); },
                                    [this] {
                                        if (m_callbacks.cancel) {
                                            m_callbacks.cancel();
                                        }
                                    }});
    }
}

CompositeHotkeySource::~CompositeHotkeySource()
{
    // The sources live on; nothing they queue may reach a destroyed composite.
    for (HotkeySource* source : m_sources) {
        source->setCallbacks({});
    }
}

void CompositeHotkeySource::setChoice(HotkeyChoice choice)
{
    for (HotkeySource* source : m_sources) {
        source->setChoice(choice);
    }
}

void CompositeHotkeySource::clearPressed()
{
    m_owner = noOwner;
    for (HotkeySource* source : m_sources) {
        source->clearPressed();
    }
}

bool CompositeHotkeySource::start()
{
    m_owner = noOwner;
    bool first = false;
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        const bool started = m_sources[i]->start();
        if (i == 0) {
            first = started;
        }
    }
    return first;
}

void CompositeHotkeySource::stop()
{
    m_owner = noOwner;
    for (HotkeySource* source : m_sources) {
        source->stop();
    }
}

void CompositeHotkeySource::setCancelEnabled(bool enabled)
{
    for (HotkeySource* source : m_sources) {
        source->setCancelEnabled(enabled);
    }
}

void CompositeHotkeySource::pressedBy(std::size_t index)
{
    if (m_owner != noOwner) {
        return;
    }
    m_owner = index;
    if (m_callbacks.pressed) {
        m_callbacks.pressed();
    }
}

void CompositeHotkeySource::releasedBy(std::size_t index)
{
    if (m_owner != index) {
        return;
    }
    m_owner = noOwner;
    if (m_callbacks.released) {
        m_callbacks.released();
    }
}
