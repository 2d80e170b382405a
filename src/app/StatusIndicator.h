#pragma once

// The tray icon's two looks.
class StatusIndicator {
public:
    virtual ~StatusIndicator() = default;
    virtual void showIdle() = 0;
    virtual void showRecording() = 0;
};
