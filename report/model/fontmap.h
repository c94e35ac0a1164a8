#pragma once
// Windows font names of templates to installed families. The table can be
// changed (an installation may have other fonts).

#include <QFont>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace report {

class FontMap {
public:
    static FontMap& instance();
    FontMap();

    // Candidates are tried in order; the first installed one wins.
    void setMapping(const QString& windowsName, const QStringList& families);
    void setFallback(const QStringList& families);
    QString family(const QString& windowsName) const;
    // Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out.
    QFont font(const QString& windowsName, double pointSize, int style) const;

private:
    bool installed(const QString& family) const;
    mutable QMutex mutex_;
    QHash<QString, QStringList> map_;    // key: lower-case Windows name
    QStringList fallback_;
    mutable QHash<QString, QString> resolved_;
    mutable QStringList families_;
    mutable bool familiesLoaded_ = false;
};

} // namespace report
