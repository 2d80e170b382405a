#pragma once

#include <QString>

// The one-line status message under the settings page, with how it should be shown. The code
// that writes a message knows whether it reports a failure or asks the user to act; the view
// only draws what it is told.
struct StatusLine {
    enum class Severity {
        Info,  // progress, success, a note
        Alert, // a failure, or something the user has to do
    };

    QString text;
    Severity severity = Severity::Info;

    static StatusLine info(QString text) { return {std::move(text), Severity::Info}; }
    static StatusLine alert(QString text) { return {std::move(text), Severity::Alert}; }

    bool operator==(const StatusLine&) const = default;
};
