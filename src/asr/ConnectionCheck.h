#pragma once

#include "app/RecognitionClient.h"

#include <QObject>
#include <QString>

class DoubaoASRClient;

// 测试连接: one real session with the given settings and half a second of silence (never the
// microphone), answered in one line: which model, resource and dialect served it, or the refusal
// with the service's log id. Nothing is kept of it but what the client remembers of a success.
class ConnectionCheck : public QObject {
    Q_OBJECT

public:
    // Half a second of 16 kHz, 16-bit mono silence.
    static constexpr qsizetype silenceBytes = 16000;

    explicit ConnectionCheck(DoubaoASRClient& client, QObject* parent = nullptr);

    // A check already running is abandoned for the new one.
    void run(const RecognitionSettings& settings);
    bool isRunning() const { return m_running; }

    // "连接正常：模型 2.0（volc.seedasr.sauc.duration），序号帧".
    static QString successText(const QString& resourceID, RecognitionDialect dialect);
    // "连接失败：" + the refusal, and its log id when the service gave one.
    static QString failureText(const QString& description, const QString& serviceLogID);

Q_SIGNALS:
    void finished(bool ok, const QString& message);

private:
    DoubaoASRClient& m_client;
    bool m_running = false;
};
