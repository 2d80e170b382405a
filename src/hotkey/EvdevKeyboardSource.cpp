#include "hotkey/EvdevKeyboardSource.h"

#include "hotkey/EvdevKeyReader.h"

EvdevKeyboardSource::EvdevKeyboardSource(Opener opener)
    : m_opener(std::move(opener))
{
}

EvdevKeyboardSource::~EvdevKeyboardSource()
{
    close();
}

EvdevKeyboardSource::Opener EvdevKeyboardSource::defaultOpener()
{
    return [](int keyCode) { return EvdevKeyboards::openWithKey(keyCode); };
}

int EvdevKeyboardSource::open(int keyCode, std::function<void(bool isDown)> onChange)
{
    close();
    EvdevKeyboards::OpenResult result = m_opener(keyCode);
    for (int fd : result.fds) {
        m_readers.push_back(std::make_unique<EvdevKeyReader>(fd, keyCode, onChange));
    }
    return result.status;
}

void EvdevKeyboardSource::close()
{
    m_readers.clear();
}
