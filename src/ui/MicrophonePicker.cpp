#include "ui/MicrophonePicker.h"

#include "app/OutsideText.h"
#include "config/AppConfig.h"
#include "ui/MicrophoneSources.h"

#include <QSignalBlocker>

MicrophonePicker::MicrophonePicker(AppConfig& config, MicrophoneSources* sources, QWidget* parent)
    : QComboBox(parent)
    , m_config(config)
    , m_sources(sources)
{
    setObjectName(QStringLiteral("microphonePicker"));
    // Descriptions are long ("Built-in Audio Analog Stereo"): the picker grows to show them, within
    // reason; the popup shows them whole.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(this, &QComboBox::activated, this,
            [this](int index) { m_config.setMicrophoneSource(itemData(index).toString()); });
    connect(&m_config, &AppConfig::microphoneSourceChanged, this, &MicrophonePicker::rebuild);
    if (m_sources) {
        connect(m_sources, &MicrophoneSources::changed, this, &MicrophonePicker::rebuild);
    }
    rebuild();
}

void MicrophonePicker::rebuild()
{
    const QSignalBlocker quiet(this);
    clear();
    addItem(defaultTitle, QString());
    const QString chosen = m_config.microphoneSource();
    bool chosenListed = chosen.isEmpty();
    if (m_sources) {
        for (const MicrophoneSources::Source& source : m_sources->sources()) {
            addItem(source.description, source.name);
            // Two microphones of one model share a description; the name tells them apart.
            setItemData(count() - 1, source.name, Qt::ToolTipRole);
            chosenListed = chosenListed || source.name == chosen;
        }
    }
    if (!chosenListed) {
        // The name comes from the settings file: shown cleaned and bounded, stored as it is.
        addItem(OutsideText::serviceWords(chosen) + absentSuffix, chosen);
    }
    showChoice();
}

void MicrophonePicker::showChoice()
{
    setCurrentIndex(findData(m_config.microphoneSource()));
}
