#pragma once

#include "app/DiagnosticLog.h"
#include "app/RecognitionClient.h"
#include "asr/ASRTimeouts.h"

#include <QObject>
#include <QThread>

class DoubaoASRSession;

// Streams dictation audio to the Doubao recogniser. The session runs on its own thread
// "Voxmere.ASR"; this object lives on the GUI thread and hands outcomes and interim transcripts
// back there. Only the newest session can complete: a cancelled or replaced one stays silent.
class DoubaoASRClient : public QObject, public RecognitionClient {
    Q_OBJECT

public:
    explicit DoubaoASRClient(DiagnosticLog& log, ASRTimeouts timeouts = {}, QObject* parent = nullptr);
    ~DoubaoASRClient() override;

    void setOnPartial(PartialCallback callback) override;
    void start(const RecognitionSettings& settings, Completion completion) override;
    void sendPCM(const QByteArray& chunk) override;
    void finish() override;
    void cancel() override;

private:
    void deliverOutcome(quint64 generation, bool success, const QString& text);
    void deliverPartial(quint64 generation, const QString& text);

    QThread m_thread;
    DoubaoASRSession* m_session;
    PartialCallback m_onPartial;
    Completion m_completion;
    quint64 m_generation = 0;
};
