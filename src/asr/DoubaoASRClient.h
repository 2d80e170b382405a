#pragma once

#include "app/DiagnosticLog.h"
#include "app/RecognitionClient.h"
#include "app/RecognitionResourceMemory.h"
#include "asr/ASRTimeouts.h"

#include <QObject>
#include <QThread>

class DoubaoASRSession;

// Streams dictation audio to the Doubao recogniser. The session runs on its own thread
// "Voxmere.ASR"; this object lives on the GUI thread and hands outcomes and interim transcripts
// back there. Only the newest session can complete: a cancelled or replaced one stays silent.
//
// The dialect of each session follows the settings' protocol. In the automatic choice the dialect
// that last completed a session for the endpoint and resource id is spoken first (the event
// dialect when none has), and the session moves to the other one once if the service shows it
// does not speak the first; what completed is remembered.
class DoubaoASRClient : public QObject, public RecognitionClient {
    Q_OBJECT

public:
    explicit DoubaoASRClient(DiagnosticLog& log, ASRTimeouts timeouts = {}, QObject* parent = nullptr);
    ~DoubaoASRClient() override;

    // Where the automatic choice keeps what worked; without one every session starts with the
    // event dialect. It outlives the client.
    void setDialectMemory(RecognitionDialectMemory* memory) { m_memory = memory; }
    // Where the automatic resource choice keeps what worked; without one it starts with model 2.0
    // every time. It outlives the client.
    void setResourceMemory(RecognitionResourceMemory* memory) { m_resourceMemory = memory; }

    // What served the newest session that completed, for 测试连接 and the log.
    struct Served {
        QString resourceID;
        RecognitionDialect dialect;
    };
    std::optional<Served> lastServed() const { return m_lastServed; }

    void setOnPartial(PartialCallback callback) override;
    void start(const RecognitionSettings& settings, Completion completion) override;
    void sendPCM(const QByteArray& chunk) override;
    void finish() override;
    void cancel() override;

private:
    void deliverOutcome(quint64 generation, bool success, const QString& text, RecognitionDialect dialect,
                        const QString& serviceLogID, const QString& resourceID);
    // The resource to start with and the ones to fall back on, for the automatic choice.
    QStringList resourceOrder(const RecognitionSettings& settings) const;
    void deliverPartial(quint64 generation, const QString& text);

    DiagnosticLog& m_log;
    QThread m_thread;
    DoubaoASRSession* m_session;
    RecognitionDialectMemory* m_memory = nullptr;
    RecognitionResourceMemory* m_resourceMemory = nullptr;
    // The newest session's settings, for remembering the resource that served it.
    RecognitionSettings m_settings;
    std::optional<Served> m_lastServed;
    PartialCallback m_onPartial;
    Completion m_completion;
    // The endpoint and resource id of the newest session, for remembering its dialect.
    QString m_endpoint;
    QString m_resourceID;
    quint64 m_generation = 0;
};
