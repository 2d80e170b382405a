#pragma once

#include "app/OutputScript.h"

#include <QObject>

class QSettings;

// The "文字" settings: which script dictated text goes out in. Kept in the shared settings file
// and written as soon as it changes; a value that is not one of ours reads as the default.
class TextSettings : public QObject {
    Q_OBJECT
public:
    explicit TextSettings(QSettings& settings, QObject* parent = nullptr);

    OutputScript outputScript() const { return m_outputScript; }
    void setOutputScript(OutputScript script);

Q_SIGNALS:
    void outputScriptChanged();

private:
    QSettings& m_settings;
    OutputScript m_outputScript = OutputScript::Simplified;
};
