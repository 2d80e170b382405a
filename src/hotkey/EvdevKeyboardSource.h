#pragma once

#include "hotkey/RawKeyboardSource.h"
#include "x11/EvdevKeyboards.h"

#include <memory>
#include <vector>

class EvdevKeyReader;

// Every evdev keyboard that has the watched key, each read by an EvdevKeyReader. Where the
// descriptors come from is injectable: the devices under /dev/input by default.
class EvdevKeyboardSource final : public RawKeyboardSource {
public:
    using Opener = std::function<EvdevKeyboards::OpenResult(int keyCode)>;

    explicit EvdevKeyboardSource(Opener opener = defaultOpener());
    ~EvdevKeyboardSource() override;

    static Opener defaultOpener();

    int open(int keyCode, std::function<void(bool isDown)> onChange) override;
    void close() override;

private:
    Opener m_opener;
    std::vector<std::unique_ptr<EvdevKeyReader>> m_readers;
};
