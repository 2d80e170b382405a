#include "app/AppCoordinator.h"

#include "app/CompositeHotkeySource.h"
#include "app/DiagnosticLog.h"
#include "app/DictationSettings.h"

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

using Gesture = GestureInterpreter::Gesture;
using Action = GestureInterpreter::Action;

} // namespace

AppCoordinator::AppCoordinator(CoordinatorComponents components, QObject* parent)
    : QObject(parent)
    , m_settings(components.pipeline.settings)
    , m_hotkey(components.hotkey)
    , m_log(components.pipeline.log)
    , m_presenter(components.overlay, components.pipeline.settings, components.statusIndicator)
    , m_pipeline(components.pipeline, m_presenter)
{
    connect(&m_pipeline, &DictationPipeline::stateChanged, this, &AppCoordinator::onPipelineState);
    connect(&m_pipeline, &DictationPipeline::captureStarted, this, &AppCoordinator::captureStarted);
    connect(&m_pipeline, &DictationPipeline::dictationSettled, this, &AppCoordinator::dictationSettled);
    connect(&m_pipeline, &DictationPipeline::microphoneGranted, this, [this] { handle(Gesture::Resume); });
    m_hotkey.setCallbacks(
        {[this] { handleHotkeyPressed(); }, [this] { handleHotkeyReleased(); }, [this] { cancelRecording(); }});
}

AppCoordinator::~AppCoordinator()
{
    // The hotkey outlives us; nothing it queues may reach a destroyed coordinator.
    m_hotkey.setCallbacks({});
}

void AppCoordinator::handleHotkeyPressed()
{
    handle(Gesture::Press);
}

void AppCoordinator::handleHotkeyReleased()
{
    handle(Gesture::Release);
}

void AppCoordinator::cancelRecording()
{
    handle(Gesture::Escape);
}

void AppCoordinator::handle(Gesture gesture)
{
    const double held = m_pipeline.recordingSeconds();
    const GestureInterpreter::Decision decision =
        GestureInterpreter::decide(m_settings.hotkey(), gesture, m_pipeline.state(), held);
    if (decision.traced) {
        trace(gesture, held);
    }
    switch (decision.action) {
    case Action::Ignore:
        break;
    case Action::Begin:
        m_pipeline.begin();
        break;
    case Action::BeginLatched:
        m_pipeline.begin();
        m_pipeline.latch(); // only when the recording did begin
        break;
    case Action::Latch:
        m_pipeline.latch();
        break;
    case Action::Finish:
        m_pipeline.finish();
        break;
    case Action::Cancel:
        m_pipeline.cancel();
        break;
    }
}

void AppCoordinator::trace(Gesture gesture, double heldSeconds)
{
    const bool recording = m_pipeline.isRecording();
    if (gesture == Gesture::Release) {
        m_log.system(QStringLiteral("Voxmere pipeline: hotkey released recording=%1").arg(int(recording)));
        m_log.write(QStringLiteral("pipeline released recording=") + boolText(recording));
        if (recording) {
            m_log.write(QStringLiteral("hotkey release elapsed=") + QString::asprintf("%.3f", heldSeconds));
        }
        return;
    }
    const bool processing = m_pipeline.isProcessing();
    m_log.system(QStringLiteral("Voxmere pipeline: hotkey pressed recording=%1 processing=%2")
                     .arg(int(recording))
                     .arg(int(processing)));
    m_log.write(QStringLiteral("pipeline pressed recording=") + boolText(recording) + QStringLiteral(" processing=") +
                boolText(processing));
}

void AppCoordinator::onPipelineState(DictationState state)
{
    const bool recording = state == DictationState::Recording || state == DictationState::LatchedRecording;
    if (recording != m_hotkey.cancelEnabled()) {
        m_hotkey.setCancelEnabled(recording);
    }
    Q_EMIT stateChanged(state);
}
