/*
 * Turns the result of an update check into display texts, finds the stretches of text to format or
 * link, and downloads the signed upgrade package. The mark and link functions return character
 * positions in the very text they are given, so the caller must pass text through MyPlainLines
 * first and then show that same text. MyDownloadUpdate blocks its thread, reports through a
 * callback and learns of a cancel through a flag owned by the caller. Its outcome comes back as a
 * value, with a message only for a failure.
 */
#include "update.h"

#include "core/errorlog.h"
#include "core/files.h"
#include "core/localstore.h"
#include "core/request/serverrequest.h"
#include "core/secrets.h"
#include "core/session.h"
#include "core/textutil.h"
#include "platform/net/httpclient.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

// The update title serves as the new build number, while both lines take the version from the
// session. With build 100 installed and the title "105", they end in "(Build100)" and
// "(Build105)". A result other than 1 or 2 counts as a failed check; its button stays enabled, so
// that a click can check again.
TMyUpdateView MyUpdateView(int checkResult, const QString& updateTitle, const QString& updateContent)
{
    const QString ver = QStringLiteral("V") + MyVersionText(MySession.VersionNo);
    const QString build = QString::number(MySession.ClientBuild);
    TMyUpdateView v;
    v.oldVer = QStringLiteral("当前版本：") + ver + QStringLiteral("(Build") + build + QLatin1Char(')');
    if (checkResult == 1 || checkResult == 2) {
        v.newVer = QStringLiteral("最新版本：") + ver + QStringLiteral("(Build") + updateTitle + QLatin1Char(')');
        v.title = updateTitle + QStringLiteral("升级内容：");
        v.content = updateContent;
        v.button = QStringLiteral("立即升级(&U)");
        if (checkResult == 1) {
            v.msg = QStringLiteral("    当前已经是最新版本！");
            v.buttonEnabled = false;
        } else {
            v.msg = QStringLiteral("    发现新版本，请您及时升级......");
        }
    } else {
        v.newVer = QStringLiteral("最新版本：") + QStringLiteral("未知");
        v.title = build + QStringLiteral("升级内容：");
        v.content = QStringLiteral("未知");
        v.msg = QStringLiteral("    网络错误或更新文件不存在！");
        v.button = QStringLiteral("立即检测(&U)");
    }
    return v;
}

QString MyPlainLines(const QString& text)
{
    QString t = text;
    // The pairs must go first: with single CRs replaced before them, "a\r\nb" would become
    // "a\n\nb" and later positions would shift by one.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

namespace {
// Drops a mark whose text was not found (start -1), an empty one, and one equal in all fields to a
// mark already in the list, as repeated lines produce.
void addOnce(QList<TMyTextMark>& marks, const TMyTextMark& m)
{
    if (m.start >= 0 && m.length > 0 && !marks.contains(m))
        marks << m;
}
}

QList<TMyTextMark> MyUpdateContentMarks(const QString& text)
{
    // Each keyword line is searched from the start of the text, so of equal
    // lines only the first is found.
    static const QStringList keywords = {QStringLiteral("增加："), QStringLiteral("优化："), QStringLiteral("修正："),
                                         QStringLiteral("未知")};
    QList<TMyTextMark> marks;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // A keyword has to be the whole line, so a trailing space prevents the match; the release
        // phrase may stand anywhere in its line.
        if (!keywords.contains(line) && !line.contains(QStringLiteral("正式版发布！")))
            continue;
        TMyTextMark m;
        m.start = int(text.indexOf(line));
        // "未知" is marked as long as "未知：".
        m.length = line == QStringLiteral("未知") ? 3 : int(line.size());
        m.bold = true;
        addOnce(marks, m);
    }
    return marks;
}

QList<TMyTextMark> MyUpdateLogMarks(const QString& text)
{
    QList<TMyTextMark> marks;
    TMyTextMark intro;
    // The introduction is found by its fixed place, characters 171 to 253, so a change to the
    // log's opening text needs new numbers here.
    intro.start = 171;
    intro.length = 83;
    intro.colour = qRgb(0, 128, 0);
    if (text.size() > intro.start)
        addOnce(marks, intro);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        TMyTextMark m;
        m.bold = true;
        // Tested first, so a line with both phrases becomes red. Both lengths are fixed counts
        // from the start of the line, not the line's own length.
        if (line.contains(QStringLiteral("升级内容："))) {
            m.length = 13;
            m.colour = qRgb(255, 0, 0);
        } else if (line.contains(QStringLiteral("正式版发布！"))) {
            m.length = 14;
            m.colour = qRgb(128, 0, 0);
        } else {
            continue;
        }
        m.start = int(text.indexOf(line));
        addOnce(marks, m);
    }
    return marks;
}

QList<TMyTextLink> MyTextLinks(const QString& text)
{
    // The set holds ASCII characters only, so a Chinese character or a full-width mark ends the
    // address.
    static const QRegularExpression re(
        QStringLiteral("(?:https?://|www\\.)[A-Za-z0-9\\-._~:/?#\\[\\]@!$&'()*+,;=%]+"),
        QRegularExpression::CaseInsensitiveOption);
    QList<TMyTextLink> out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        QString addr = m.captured(0);
        // A sentence's closing mark is not part of the address.
        while (!addr.isEmpty() && QStringLiteral(".,;:!?)'").contains(addr.back()))
            addr.chop(1);
        TMyTextLink l;
        l.start = int(m.capturedStart(0));
        l.length = int(addr.size());
        l.href = addr.startsWith(QLatin1String("www."), Qt::CaseInsensitive) ? QStringLiteral("http://") + addr : addr;
        out << l;
    }
    return out;
}

// 10485760 bytes in total, 2097152 received and 4000 ms give 10240 KB, 2048 KB and 2048 * 1000 /
// 4000 = 512, so "512K/s[2048K/10240K]". Multiplying first matters: 2048 / 4000 would already be
// 0.
QString MyProgressText(qint64 total, qint64 received, qint64 elapsedMs)
{
    const qint64 totalKb = total / 1024;
    const qint64 readKb = received / 1024;
    const qint64 elapsed = qMax<qint64>(elapsedMs, 1);
    const qint64 speed = readKb * 1000 / elapsed;
    return QString::number(speed) + QStringLiteral("K/s[") + QString::number(readKb) + QStringLiteral("K/") +
           QString::number(totalKb) + QStringLiteral("K]");
}

namespace {
// A missing file only makes remove() return false, which is ignored, so this can run at any stage
// of a download.
void removeUpgrader(const QString& file)
{
    QFile::remove(file);
    QFile::remove(file + QLatin1String(".sig"));
}

bool writeAll(const QString& file, const QByteArray& bytes)
{
    QSaveFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

TMyDownloadResult failed(const QString& message)
{
    TMyDownloadResult r;
    r.message = message;
    return r;
}
}

TMyDownloadResult MyDownloadUpdate(vrn::HttpClient& client, const QString& packageUrl, const QString& upgraderFile,
                                   const std::atomic<bool>& cancelled,
                                   const std::function<void(qint64 total, qint64 received)>& progress)
{
    TMyDownloadResult cancel;
    cancel.kind = TMyDownloadResult::Cancelled;
    if (upgraderFile.isEmpty())
        return failed(QString::fromUtf8(kMyNoUpdateFile));
    // Deleted before the transfer, so that no later exit can leave an earlier upgrader to be taken
    // for this one.
    removeUpgrader(upgraderFile);

    client.setReceiveHandler([&](qint64 total, qint64 received) {
        if (cancelled)
            return false;  // the transfer stops, and no progress is sent once cancelled
        if (progress)
            progress(total, received);
        return true;
    });
    const vrn::HttpResult pkg = client.get(packageUrl);
    // The handler refers to this call's arguments, so it must not stay in the client; clearing it
    // here also keeps the signature request from reporting progress.
    client.setReceiveHandler({});
    // Tested before pkg.ok, because a transfer stopped by the handler should end as cancelled and
    // not as a network error.
    if (cancelled)
        return cancel;
    if (!pkg.ok)
        return failed(QStringLiteral("下载升级文件失败！详细信息：") + MyRequestFailureText(pkg, packageUrl, kLogWebGet));
    if (pkg.status == 404 || (pkg.status == 200 && pkg.body.isEmpty()))
        return failed(QString::fromUtf8(kMyNoUpdateFile));
    if (pkg.status != 200)
        return failed(QStringLiteral("下载升级文件失败！服务器返回 HTTP %1。").arg(pkg.status));
    // Without a readable Content-Length, lengthOk stays false and the length is not compared.
    bool lengthOk = false;
    const qint64 announced = pkg.header("Content-Length").trimmed().toLongLong(&lengthOk);
    if (lengthOk && announced != pkg.body.size())
        return failed(QStringLiteral("下载升级文件失败！文件不完整。"));

    // The package travels over plain http: only a signature of the publisher makes it trustworthy.
    const vrn::HttpResult sig = client.get(packageUrl + QLatin1String(".sig"));
    if (cancelled)
        return cancel;
    // A signature that could not be fetched becomes an empty array and goes through the same
    // verification.
    const QByteArray signature = sig.ok && sig.status == 200 ? MySignatureBytes(sig.body) : QByteArray();
    if (!MyVerifySignature(pkg.body, signature, MySettingUpgraderKey()))
        return failed(QStringLiteral("升级文件签名验证失败，已放弃本次升级！"));

    // The signature is written first, so the upgrader appears under its name only when its
    // signature is in place. The .sig file holds the reply as received, not the decoded bytes.
    if (!writeAll(upgraderFile + QLatin1String(".sig"), sig.body) || !writeAll(upgraderFile, pkg.body)) {
        removeUpgrader(upgraderFile);
        return failed(QStringLiteral("保存升级文件失败！"));
    }
    if (cancelled) {
        removeUpgrader(upgraderFile);
        return cancel;
    }
    TMyDownloadResult done;
    done.kind = TMyDownloadResult::Done;
    return done;
}
