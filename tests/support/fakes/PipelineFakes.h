#pragma once

// Recording fakes for every component the coordinator drives. Each keeps what it was asked to do
// and answers what the test scripts.

#include "app/AppCoordinator.h"
#include "app/CompositeHotkeySource.h"
#include "app/DictationHistory.h"
#include "app/DictationSettings.h"
#include "app/HotkeySource.h"
#include "app/Inserter.h"
#include "app/MainWindowPresenter.h"
#include "app/Overlay.h"
#include "app/PolishAcceptance.h"
#include "app/PolishClient.h"
#include "app/RecognitionClient.h"
#include "app/Recorder.h"
#include "app/StatusIndicator.h"
#include "app/VocabularySource.h"
#include "support/fakes/FakeMicrophonePermission.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class FakeSettings final : public DictationSettings {
public:
    HotkeyChoice hotkeyChoice = HotkeyChoice::RightSuper;
    QString apiKeyValue = QStringLiteral("speech-key");
    SpeechCredentialKind credentialKindValue = SpeechCredentialKind::apiKey;
    QString appIDValue;
    QString accessTokenValue;
    RecognitionProtocol protocolValue = RecognitionProtocol::automatic;
    QString resourceIDValue = QStringLiteral("volc.seedasr.sauc.duration");
    QString endpointValue = QStringLiteral("wss://openspeech.bytedance.com/api/v3/sauc/bigmodel_async");
    QString languageValue = QStringLiteral("zh-CN");
    QString arkAPIKeyValue = QStringLiteral("ark-key");
    QString arkModelIDValue = QStringLiteral("doubao-seed-2-1-lite-260915");
    bool copyOnlyValue = false;
    bool showInterimValue = true;
    bool configured = true;
    bool polishConfigured = true;
    std::chrono::milliseconds limit = std::chrono::minutes(10);
    std::optional<std::chrono::milliseconds> silence;
    ErrorDescription saveError;
    int saveCount = 0;
    QStringList statusHistory;

    HotkeyChoice hotkey() const override { return hotkeyChoice; }
    QString apiKey() const override { return apiKeyValue; }
    SpeechCredentialKind credentialKind() const override { return credentialKindValue; }
    QString appID() const override { return appIDValue; }
    QString accessToken() const override { return accessTokenValue; }
    RecognitionProtocol recognitionProtocol() const override { return protocolValue; }
    QString resourceID() const override { return resourceIDValue; }
    QString endpoint() const override { return endpointValue; }
    QString language() const override { return languageValue; }
    QString arkAPIKey() const override { return arkAPIKeyValue; }
    QString arkModelID() const override { return arkModelIDValue; }
    bool copyOnly() const override { return copyOnlyValue; }
    bool showInterimInField() const override { return showInterimValue; }
    std::chrono::milliseconds recordingLimit() const override { return limit; }
    std::optional<std::chrono::milliseconds> silenceAutoEnd() const override { return silence; }
    bool isConfigured() const override { return configured; }
    bool isPolishConfigured() const override { return polishConfigured; }
    ErrorDescription save() override
    {
        ++saveCount;
        return saveError;
    }
    StatusLine status() const override { return m_status; }
    void setStatus(const StatusLine& status) override
    {
        m_status = status;
        statusHistory << status.text;
        severityHistory << status.severity;
    }
    // Only for tests that start from a status already on screen.
    void setStatusMessage(const QString& text) { setStatus(StatusLine::info(text)); }

    QList<StatusLine::Severity> severityHistory;

private:
    StatusLine m_status;
};

class FakeRecorder final : public Recorder {
public:
    ErrorDescription startError;
    // Off: start() keeps its answer until the test calls answerStart(), as a sound server that
    // takes its time does.
    bool answersAtOnce = true;
    double stopDuration = 1.0;
    QByteArray recordedPCM = QByteArray(6400, '\x01');
    int startCount = 0;
    int stopCount = 0;
    int takeCount = 0;
    bool running = false;
    ChunkCallback callback;
    StartedCallback pendingStart;
    std::function<void()> onStart; // sees what the rest of the pipeline had done by then

    void setOnPCMChunk(ChunkCallback cb) override { callback = std::move(cb); }
    void start(StartedCallback started) override
    {
        ++startCount;
        if (onStart) {
            onStart();
        }
        pendingStart = std::move(started);
        if (answersAtOnce) {
            answerStart();
        }
    }
    // Gives start()'s answer, unless stop() came first.
    void answerStart()
    {
        if (StartedCallback started = std::exchange(pendingStart, nullptr)) {
            running = !startError.has_value();
            started(startError);
        }
    }
    double stop() override
    {
        ++stopCount;
        pendingStart = nullptr;
        const bool was = running;
        running = false;
        return was ? stopDuration : 0.0;
    }
    QByteArray takeLastRecordingPCM() override
    {
        ++takeCount;
        return std::exchange(recordedPCM, QByteArray());
    }
};

class FakeRecognitionClient final : public RecognitionClient {
public:
    PartialCallback partial;
    Completion completion;
    std::vector<RecognitionSettings> starts;
    QList<QByteArray> chunks;
    int finishCount = 0;
    int cancelCount = 0;

    void setOnPartial(PartialCallback cb) override { partial = std::move(cb); }
    void start(const RecognitionSettings& settings, Completion done) override
    {
        starts.push_back(settings);
        completion = std::move(done);
    }
    void sendPCM(const QByteArray& chunk) override { chunks << chunk; }
    void finish() override { ++finishCount; }
    void cancel() override
    {
        ++cancelCount;
        completion = nullptr;
    }
    // Delivers the outcome the way the real client does: once, then the session is over.
    void complete(const Outcome& outcome)
    {
        if (Completion done = std::exchange(completion, nullptr)) {
            done(outcome);
        }
    }
};

class FakePolishClient final : public PolishClient {
public:
    struct Request {
        QString text;
        PolishSettings settings;
    };
    std::vector<Request> requests;
    Completion completion;

    void polish(const QString& text, const PolishSettings& settings, Completion done) override
    {
        requests.push_back({text, settings});
        completion = std::move(done);
    }
    void complete(const Outcome& outcome)
    {
        if (Completion done = std::exchange(completion, nullptr)) {
            done(outcome);
        }
    }
};

class FakePolishAcceptance final : public PolishAcceptance {
public:
    bool accept = true;
    bool isConservativePolish(const QString&, const QString&) const override { return accept; }
};

class FakeInserter final : public Inserter {
public:
    struct Insertion {
        QString text;
        bool copyOnly;
    };
    std::vector<Insertion> insertions;
    ErrorDescription error;
    // Runs inside insert(), e.g. to let the clock move while the text is being delivered.
    std::function<void()> duringInsert;

    std::function<void(const QString&)> onPasteFailed;

    // True: the answer waits until answer() is called, as when another program is slow to answer.
    bool holdAnswer = false;
    Done pending;

    void insert(const QString& text, bool copyOnly, Done done) override
    {
        insertions.push_back({text, copyOnly});
        calls << QStringLiteral("insert:") + text;
        if (duringInsert) {
            duringInsert();
        }
        if (holdAnswer) {
            pending = std::move(done);
            return;
        }
        done(error);
    }
    void answer()
    {
        if (auto done = std::exchange(pending, nullptr)) {
            done(error);
        }
    }
    void setOnPasteFailed(std::function<void(const QString&)> handler) override { onPasteFailed = std::move(handler); }

    // Every call of the dictation-long part of the contract, in order: "begin", "preedit:TEXT",
    // "clear", "insert:TEXT".
    QStringList calls;
    void beginDictation() override { calls << QStringLiteral("begin"); }
    void showPreedit(const QString& text) override { calls << QStringLiteral("preedit:") + text; }
    void clearPreedit() override { calls << QStringLiteral("clear"); }
};

class FakeHistory final : public DictationHistory {
public:
    struct Record {
        QUuid id;
        QByteArray pcm;
        double duration = 0;
        QDateTime startedAt;
        QString state = QStringLiteral("recognizing");
        QString rawTranscript;
        QString rawText;
        QString finalText;
        QString failureMessage;
        QString partialText;
        QString serviceLogID;
        QString servedBy;
        DictationLatency latency;
        std::optional<RecordingEndCause> endedBy;
    };
    std::vector<Record> records;
    QStringList calls;

    QUuid addRecording(const QByteArray& pcm, double duration, const QDateTime& startedAt) override
    {
        Record record;
        record.id = QUuid::createUuid();
        record.pcm = pcm;
        record.duration = duration;
        record.startedAt = startedAt;
        records.push_back(record);
        calls << QStringLiteral("addRecording");
        return record.id;
    }
    void setRawTranscript(const QUuid& id, const QString& text) override
    {
        calls << QStringLiteral("setRawTranscript");
        if (Record* r = find(id)) {
            r->rawTranscript = text;
        }
    }
    void complete(const QUuid& id, const QString& rawText, const QString& finalText) override
    {
        calls << QStringLiteral("complete");
        if (Record* r = find(id)) {
            r->state = QStringLiteral("completed");
            r->rawText = rawText;
            r->finalText = finalText;
        }
    }
    // Not among the calls: the order checks are about the record's life, not this detail.
    void setServedBy(const QUuid& id, const QString& resourceID) override
    {
        if (Record* r = find(id)) {
            r->servedBy = resourceID;
        }
    }
    void fail(const QUuid& id, const QString& message, const QString& partialText,
              const QString& serviceLogID = {}) override
    {
        calls << QStringLiteral("fail");
        if (Record* r = find(id)) {
            r->state = QStringLiteral("failed");
            r->failureMessage = message;
            r->partialText = partialText;
            r->serviceLogID = serviceLogID;
            r->servedBy.clear();
        }
    }
    void setEndedBy(const QUuid& id, RecordingEndCause cause) override
    {
        calls << QStringLiteral("setEndedBy");
        if (Record* r = find(id)) {
            r->endedBy = cause;
        }
    }
    void setLatency(const QUuid& id, const DictationLatency& latency) override
    {
        calls << QStringLiteral("setLatency");
        if (Record* r = find(id)) {
            r->latency = latency;
        }
    }
    QString newestCompletedText() const override
    {
        // Records are kept in the order they were added: the newest is the last.
        for (auto r = records.rbegin(); r != records.rend(); ++r) {
            if (r->state == QStringLiteral("completed") && !r->finalText.trimmed().isEmpty()) {
                return r->finalText;
            }
        }
        return {};
    }
    Record* find(const QUuid& id)
    {
        for (Record& r : records) {
            if (r.id == id) {
                return &r;
            }
        }
        return nullptr;
    }
};

class FakeVocabulary final : public VocabularySource {
public:
    QStringList hotwords = {QStringLiteral("豆包")};
    QStringList allWords = {QStringLiteral("豆包"), QStringLiteral("Voxmere")};
    QStringList asrHotwords() const override { return hotwords; }
    QStringList words() const override { return allWords; }
};

class FakeOverlay final : public Overlay {
public:
    struct Shown {
        OverlayPhase phase;
        std::optional<double> autoHideAfter;
    };
    std::vector<Shown> shown;
    int hideCount = 0;
    bool visible = false;

    void show(const OverlayPhase& phase, std::optional<double> autoHideAfter) override
    {
        shown.push_back({phase, autoHideAfter});
        visible = true;
    }
    void hide() override
    {
        ++hideCount;
        visible = false;
    }
    const Shown& last() const { return shown.back(); }
};

class FakeMainWindow final : public MainWindowPresenter {
public:
    QList<AppSection> presented;
    void present(AppSection section) override { presented << section; }
};

// A hotkey source the test drives by hand: it records what it is asked and reports what the test
// says it saw. It reads "the keyboard", so it also hears whether Escape is watched.
class FakeHotkeySource final : public KeyboardHotkeySource {
public:
    Sink sink;
    QList<HotkeyChoice> choices; // one per start()
    int startCount = 0;
    int stopCount = 0;
    Status startResult = Status::Listening;
    Status current = Status::Stopped;
    Reach reachResult;
    HotkeyBinding boundResult;
    bool escapeWatched = false;

    void setSink(Sink given) override { sink = std::move(given); }
    Status start(HotkeyChoice choice) override
    {
        ++startCount;
        choices << choice;
        current = startResult;
        return current;
    }
    void stop() override
    {
        ++stopCount;
        current = Status::Stopped;
    }
    Status status() const override { return current; }
    void setEscapeWatched(bool watched) override { escapeWatched = watched; }
    Reach reach() const override { return reachResult; }
    HotkeyBinding binding() const override { return boundResult; }

    void report(Signal signal) const
    {
        if (sink) {
            sink(signal);
        }
    }
};

class FakeStatusIndicator final : public StatusIndicator {
public:
    QStringList looks;
    void showIdle() override { looks << QStringLiteral("idle"); }
    void showRecording() override { looks << QStringLiteral("recording"); }
    QString current() const { return looks.isEmpty() ? QStringLiteral("idle") : looks.last(); }
};

#include "support/fakes/ManualClock.h"
#include "support/fakes/RecordingDiagnosticLog.h"

// One of every fake the coordinator drives, ready to hand over as its components. The hotkey is
// the real composite with one fake keyboard in it.
struct CoordinatorFakes {
    CoordinatorFakes() { hotkey.addKeyboard(keyboard); }

    FakeSettings settings;
    FakeRecorder recorder;
    FakeRecognitionClient recognizer;
    FakePolishClient polisher;
    FakePolishAcceptance acceptance;
    FakeInserter inserter;
    FakeHistory history;
    FakeVocabulary vocabulary;
    FakeOverlay overlay;
    FakeHotkeySource keyboard;
    CompositeHotkeySource hotkey;
    FakeMicrophonePermission microphone;
    FakeStatusIndicator status;
    FakeMainWindow mainWindow;
    RecordingDiagnosticLog log;
    ManualClock clock;

    CoordinatorComponents components(const QString& polishEndpoint = {})
    {
        return CoordinatorComponents{{settings, recorder, recognizer, polisher, acceptance, inserter, history,
                                      vocabulary, microphone, log, clock, polishEndpoint},
                                     overlay,
                                     hotkey,
                                     status};
    }
};
