#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The points of the exchange where the substitute answers, and so where it can misbehave.
enum class Phase { connect, session, audio, finish };

// What the substitute is told to do, from its command line.
struct Script {
    QString transcript = QStringLiteral("你好，世界。");
    QMap<Phase, QString> actions; // phase → action; an absent phase is answered normally
    int refuseStatus = 0;         // non-zero: refuse every upgrade with this HTTP status
    int refuseUpgrade = 0;        // non-zero: refuse every upgrade as the service does, body and log id included
    QStringList refusedResources; // upgrades asking for these get the service's 403 "not granted"
    QString refusalBody;          // overrides the body of those refusals; "garbage", "huge" and "slow" are special
    int delayMs = 0;              // every answer waits this long
    bool plain = false;           // payloads and error texts go out uncompressed
    bool finalEmpty = false;      // the final result document carries no text
    bool interim = true;          // one interim result after every audio frame
    QString audioRecordPath;      // non-empty: every audio payload received is appended here
    bool speaksEvent = true;      // --dialect: which framings the endpoint speaks
    bool speaksSequence = false;
    QString otherDialect = QStringLiteral("refuse"); // what the endpoint does with the framing it does not speak
    bool closeAfterError = false; // the connection is closed after every error frame, as the service does
    qint64 frameSize = 0;         // non-zero: messages go out in WebSocket frames of this size

    // "connect=silent" and the like; an error text for a phrase it does not understand.
    QString addAction(const QString& phrase);
};

// Every action the substitute knows, for --help and for checking.
QStringList knownActions();

// One line per action for --help: the action and what the substitute then does.
QString actionHelp();
