#pragma once
// The print requests: label data sets (PR_Print), product pictures for data
// set 1 (AA_GetFile "1") and the upload of a style (PR_File). Pure builders
// and blocking calls; any thread.

#include "printstyles.h"

#include <QString>

namespace vrn {
class HttpClient;
class MemTable;
class PackedRows;
}
class ServerRequest;

// "flag" = class (flag1 of the style), "flag1" = type (flag2), "flag2" = data-set
// index 0..4, "tbid", "condition".
ServerRequest MyPrintDataRequest(int cls, int type, int index, int tbid, const QString& condition);

// Fetches one data set into table (closed and empty first). A reply without
// rows leaves it empty and is no failure; false with the reason when the
// request failed (no answer, an unreadable payload, the server's message).
bool MyGetPrintData(vrn::MemTable& table, vrn::HttpClient& client, int cls, int type, int index, int tbid,
                    const QString& condition, QString* error = nullptr);

// The same into rows held packed, read as the reply arrives: a long job's
// labels are never held as one reply or one table. Same results and reasons.
bool MyGetPrintRows(vrn::PackedRows& rows, vrn::HttpClient& client, int cls, int type, int index, int tbid,
                    const QString& condition, QString* error = nullptr);

// Data sets 1..n that a style with this qty reads: at least 1, at most 5.
inline int MyDataSetCount(int qty) { return qty < 1 ? 1 : qty > 5 ? 5 : qty; }

// Pictures of the rows of data set 1: for a row whose "文件名称" is not empty,
// the stored picture (printpicflag 1) or its thumbnail "s_" + name (other values
// above 0) goes into the blob "图片". A table without "图片" asks nothing; a
// failed row is left without its picture. Returns the number of requests.
int MyGetPrintPictures(vrn::MemTable& table, vrn::HttpClient& client, int printpicflag);

// The upload of a style: the row's columns as strings, the template in Base64, the operator.
ServerRequest MyStyleUploadRequest(const PrintStyle& style, const QByteArray& fileData, const QString& postop);
// Sends it. Returns "" when the server took it (postdatetime then holds its
// time), the server's "msg" when it refused, or "上传失败！" and the reason when
// no usable reply came (or the template cannot be read).
QString MyUploadStyle(vrn::HttpClient& client, const PrintStyle& style, const QString& postop,
                      QString* postdatetime);
