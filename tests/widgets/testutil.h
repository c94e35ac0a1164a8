#pragma once
// Helpers of the widget tests: one application object, a plain table model,
// and a way to ask the system Python what it reads from a file.

#include <QAbstractTableModel>
#include <QApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <vector>

namespace vrntest {

inline QApplication* app()
{
    static int argc = 1;
    static char arg0[] = "test_widgets";
    static char* argv[] = {arg0, nullptr};
    static QApplication* a = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    return a;
}

// Columns named by the header; values returned for the display and edit roles.
class TableModel : public QAbstractTableModel {
public:
    explicit TableModel(QStringList fields = {}, QObject* parent = nullptr) : QAbstractTableModel(parent), fields_(std::move(fields)) {}
    void setFields(const QStringList& f) { beginResetModel(); fields_ = f; rows_.clear(); endResetModel(); }
    void setRows(std::vector<QVector<QVariant>> rows) { beginResetModel(); rows_ = std::move(rows); endResetModel(); }
    void appendRow(const QVector<QVariant>& r)
    {
        beginInsertRows({}, rowCount(), rowCount());
        rows_.push_back(r);
        endInsertRows();
    }
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : int(fields_.size()); }
    QVariant data(const QModelIndex& i, int role) const override
    {
        if (!i.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
        const auto& r = rows_[size_t(i.row())];
        if (i.column() >= r.size()) return {};
        const QVariant& v = r[i.column()];
        if (role == Qt::DisplayRole && v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 15);
        return v;
    }
    bool setData(const QModelIndex& i, const QVariant& v, int role) override
    {
        if (!i.isValid() || role != Qt::EditRole) return false;
        rows_[size_t(i.row())][i.column()] = v;
        Q_EMIT dataChanged(i, i, {role});
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& i) const override { return QAbstractTableModel::flags(i) | Qt::ItemIsEditable; }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && s < fields_.size()) return fields_[s];
        return QAbstractTableModel::headerData(s, o, role);
    }
private:
    QStringList fields_;
    std::vector<QVector<QVariant>> rows_;
};

// Runs /usr/bin/python3 with a script; its standard output parsed as JSON.
inline QJsonDocument python(const QString& script, const QStringList& args, QString* err = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    p.waitForFinished(120000);
    if (err) *err = QString::fromUtf8(p.readAllStandardError());
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

} // namespace vrntest
