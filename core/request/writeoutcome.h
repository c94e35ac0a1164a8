#pragma once
// What became of a request that changes data, beyond its result text.

#include <QString>

struct TMyWriteOutcome {
    // The request went out and no readable reply came back (a reset or time-out
    // after sending, a cut or unreadable body): the server may have done it.
    bool unknown = false;
    QString reason;  // why, in a few words for the operator
};

// A write's result text ("" done) with its outcome: one row of a batch.
struct TMyWriteResult {
    QString text;
    TMyWriteOutcome outcome;
};

// "<what>结果未知：<reason>，<after>。", what taken from the failure text
// ("删除失败！" gives 删除); after empty: the sentence ends with the reason.
QString MyUnknownResultText(const QString& failureText, const QString& reason, const QString& after);
// The unknown-outcome text's end when the caller does not show the server's state again ...
inline const QString MyCheckAfterText = QStringLiteral("请刷新后核对");
// ... and when it has just read it again.
inline const QString MyReloadedText = QStringLiteral("已重新读取数据");
