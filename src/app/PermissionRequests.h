#pragma once

// Asks for the two desktop permissions that are not the microphone. On Linux nothing prompts:
// a request re-checks, and the help pages say how to grant what is missing.
class PermissionRequests {
public:
    virtual ~PermissionRequests() = default;
    virtual void requestAccessibility() = 0;
    virtual void requestInputMonitoring() = 0;
};
