#pragma once
// Shared set-up of the picture and import window tests: an application, a
// fresh AppDir, a recording message sink, a file chooser that answers from queues.

#include "core/messages.h"
#include "core/session.h"
#include "platform/widgets/uiseams.h"
#include "tests/core/testenv.h"
#include "tests/support/waituntil.h"

#include <QAbstractItemView>
#include <QAbstractItemModel>
#include <QStringList>
#include <QElapsedTimer>
#include <QTest>

#include <deque>
#include <functional>

namespace vrntest {

class QueueChooser : public vrn::FileChooser {
public:
    std::deque<QString> saves;
    std::deque<QStringList> opens;
    std::deque<QString> folders;
    QueueChooser() { vrn::setFileChooser(this); }
    ~QueueChooser() override { vrn::setFileChooser(nullptr); }
    vrn::SaveFileChoice chooseSaveFile(QWidget*, const vrn::SaveFileRequest& r) override
    {
        lastSave = r;
        vrn::SaveFileChoice c;
        if (saves.empty())
            return c;
        c.accepted = true;
        c.fileName = saves.front();
        saves.pop_front();
        return c;
    }
    QStringList chooseOpenFiles(QWidget*, const QString&, const QString&, bool) override
    {
        if (opens.empty())
            return {};
        QStringList f = opens.front();
        opens.pop_front();
        return f;
    }
    QString chooseFolder(QWidget*, const QString&) override
    {
        if (folders.empty())
            return {};
        QString f = folders.front();
        folders.pop_front();
        return f;
    }
    vrn::SaveFileRequest lastSave;
};

// Serves events until cond holds (or the time is up); true when it held.
inline bool waitFor(const std::function<bool()>& cond, int ms = 10000)
{
    return waitUntil(cond, ms);
}

// The lines of a result list, whatever kind of item view shows them.
inline QStringList shownLines(const QAbstractItemView* view)
{
    QStringList out;
    const QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, 0).data().toString();
    return out;
}

class FilesTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        MySession.accountid = 1;
        MySession.opid = 1;
        MySession.rightname = QStringLiteral("系统管理员权限");
        MySession.rightdetail.clear();
        MySession.MainWidth = 1200;
        MySession.MainHeight = 800;
    }
    void TearDown() override
    {
        MySession.rightname.clear();
        MySession.rightdetail.clear();
    }
    TMyRecordingSink sink;
    QueueChooser chooser;
};

} // namespace vrntest
