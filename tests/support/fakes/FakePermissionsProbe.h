#pragma once

#include "app/PermissionsProbe.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>

// Permission answers a test sets and changes, safe to ask from any thread. It counts the questions
// and remembers whether any came on the GUI thread.
class FakePermissionsProbe : public PermissionsProbe {
public:
    bool microphoneAuthorized() const override { return answer(microphone); }
    bool accessibilityTrusted() const override { return answer(accessibility); }
    bool inputMonitoringAllowed() const override { return answer(inputMonitoring); }
    std::atomic<bool> microphone = false;
    std::atomic<bool> accessibility = false;
    std::atomic<bool> inputMonitoring = false;
    mutable std::atomic<int> questions = 0;
    mutable std::atomic<bool> askedOnGuiThread = false;

private:
    bool answer(const std::atomic<bool>& value) const
    {
        ++questions;
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            askedOnGuiThread = true;
        }
        return value;
    }
};
