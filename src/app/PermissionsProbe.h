#pragma once

// Answers, without prompting, whether each of the three permissions dictation needs is present:
// audio capture, posting synthetic keys (paste) and observing global keys (hotkey).
class PermissionsProbe {
public:
    virtual ~PermissionsProbe() = default;
    virtual bool microphoneAuthorized() const = 0;
    virtual bool accessibilityTrusted() const = 0;
    virtual bool inputMonitoringAllowed() const = 0;
};
