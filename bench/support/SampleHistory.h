#pragma once

// A month of heavy use as the history keeps it: every record has texts of its own (so nothing is
// shared in memory that a real index would not share), a fifth failed, some with step timings.
#include "history/InputHistoryEntry.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

namespace SampleHistory {

inline QList<InputHistoryEntry> entries(int count,
                                        const QDateTime& newest = QDateTime::currentDateTimeUtc().addSecs(-60))
{
    static const char* const raw[] = {
        "嗯那个我们明天下午三点在会议室讨论一下声笺输入法的发布计划，然后呃顺便把测试报告也过一遍",
        "帮我回复一下张老师就说周五之前可以把修改后的论文发给他",
        "今天的午饭订两份牛肉面一份不要香菜",
        "把这个函数的返回值改成可选类型然后在调用的地方处理一下空值的情况",
    };
    static const char* const polished[] = {
        "我们明天下午三点在会议室讨论声笺输入法的发布计划，顺便把测试报告也过一遍。",
        "帮我回复张老师：周五之前可以把修改后的论文发给他。",
        "今天的午饭订两份牛肉面，一份不要香菜。",
        "把这个函数的返回值改成可选类型，然后在调用处处理空值的情况。",
    };
    QList<InputHistoryEntry> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        InputHistoryEntry entry;
        entry.id = QUuid::createUuid();
        entry.createdAt = newest.addSecs(-static_cast<qint64>(i) * 240); // 10 000 records stay inside 30 days
        entry.duration = 2.4 + (i % 17) * 0.61;
        entry.audioFileName = InputHistoryEntry::idText(entry.id) + QStringLiteral(".wav");
        const QString number = QStringLiteral("（第 %1 条）").arg(i);
        if (i % 5 == 4) {
            entry.state = InputHistoryEntry::State::Failed;
            entry.errorMessage = QStringLiteral("豆包语音识别超时，请稍后再试。");
            entry.text = QString::fromUtf8(raw[i % 4]).left(12 + i % 7) + number;
            entry.serviceLogID = QStringLiteral("20261216%1ABCDEF").arg(i, 8, 10, QLatin1Char('0'));
        } else {
            entry.state = InputHistoryEntry::State::Completed;
            entry.rawText = QString::fromUtf8(raw[i % 4]) + number;
            if (i % 3 != 0) {
                entry.polishedText = QString::fromUtf8(polished[i % 4]) + number;
            }
            entry.text = entry.polishedText.value_or(*entry.rawText);
            if (i % 2 == 0) {
                entry.latency.pressToFirstAudioMs = 30 + i % 20;
                entry.latency.releaseToFinalMs = 600 + i % 400;
            }
        }
        list.append(entry);
    }
    return list;
}

} // namespace SampleHistory
