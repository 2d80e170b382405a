#include "config/TextSettings.h"

#include "config/SettingsFile.h"

#include <QSettings>

namespace {

const QString keyOutputScript = QStringLiteral("outputScript");

} // namespace

TextSettings::TextSettings(QSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_outputScript(OutputScripts::fromKey(settings.value(keyOutputScript).toString()))
{
}

void TextSettings::setOutputScript(OutputScript script)
{
    if (script == m_outputScript) {
        return;
    }
    m_outputScript = script;
    m_settings.setValue(keyOutputScript, OutputScripts::key(script));
    SettingsFile::sync(m_settings);
    Q_EMIT outputScriptChanged();
}
