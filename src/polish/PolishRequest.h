#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The chat-completions request body of one polish call.
namespace PolishRequest {

// At most this many vocabulary entries go into the prompt, in stored order.
constexpr qsizetype vocabularyLimit = 100;
constexpr int maxTokens = 4096;

// The whole content of the system message.
QString systemPrompt();

// The line that tells the model about the user's own words.
QString vocabularyLine(const QStringList& vocabulary);

// The user message: the vocabulary line, then the transcript (unchanged) between delimiters.
QString userMessage(const QString& text, const QStringList& vocabulary);

// Compact JSON with exactly "model", "thinking", "max_tokens" and "messages".
QByteArray body(const QString& text, const QString& modelID, const QStringList& vocabulary);

} // namespace PolishRequest
