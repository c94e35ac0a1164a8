#pragma once
// In-memory table with typed columns and change tracking, as the server's
// result sets carry them. One library for the client and the stand-in server.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

namespace vrn {

// Column types of the dataset storage format ("DataType" names without the "dt").
enum class FieldType {
    Unknown, Boolean,
    SByte, Int16, Int32, Int64, Byte, UInt16, UInt32, UInt64,
    Single, Double, Extended, Currency, BCD, FmtBCD,
    DateTime, Time, Date, DateTimeStamp,
    AnsiString, WideString, ByteString, Blob, Memo, WideMemo, XML, HBlob, HMemo, WideHMemo, HBFile,
    GUID
};

QString fieldTypeName(FieldType t);              // "WideString"
FieldType fieldTypeFromName(const QString& name); // Unknown for names we do not know

bool isIntegerType(FieldType t);
bool isFloatType(FieldType t);    // Single, Double, Extended
bool isDecimalType(FieldType t);  // Currency, BCD, FmtBCD (kept exact, as text)
bool isNumericType(FieldType t);  // any of the three above
bool isStringType(FieldType t);   // Ansi/Wide strings, memos, XML, GUID
bool isBlobType(FieldType t);     // ByteString, Blob, HBlob, HBFile
bool isDateTimeType(FieldType t); // Date, Time, DateTime, DateTimeStamp

// A value converted to the type as setValue does, then given as MemTable::text
// gives it (for values taken from pendingChanges()). Empty when it does not convert.
QString fieldText(FieldType t, const QVariant& value);

struct Column {
    QString name;
    FieldType type = FieldType::WideString;
    int size = 0;       // characters for strings
    int precision = 0;
    int scale = 0;
    bool allowNull = true;
    bool readOnly = false;
    bool autoInc = false;
    bool inKey = false;
    QString originTable;  // OriginTabName, kept for round trips
    QString originColumn; // OriginColName
};

enum class RowState { Unchanged, Inserted, Modified, Deleted };

class MemTable;

// Something that keeps a pointer to a table (a model showing it) and must let go
// when the table goes first. Told at the start of the table's destructor, while
// the table is still whole.
class MemTableObserver {
public:
    virtual void memTableDestroyed(MemTable* table) = 0;
protected:
    ~MemTableObserver() = default;
};

// Values go in and out as QVariant:
//   integers -> qlonglong, floats -> double, decimals -> QString holding the exact
//   number text ("12345678901234567.89"), Boolean -> bool, Date -> QDate,
//   Time -> QTime, DateTime/DateTimeStamp -> QDateTime (local, no zone),
//   strings -> QString, blobs -> QByteArray. A null value is an invalid QVariant.
// Setting a value converts it to the column's type (text "12" into an Int32
// column is 12; text that does not convert is refused and returns false).
// Empty text sets a non-string column to null, as the platform's AsString does.
class MemTable {
public:
    MemTable();
    ~MemTable();
    MemTable(const MemTable&) = delete;
    MemTable& operator=(const MemTable&) = delete;
    MemTable(MemTable&&) noexcept;
    MemTable& operator=(MemTable&&) noexcept;

    // Structure. A table is "active" (open) once it has columns and was opened;
    // close() keeps the columns but drops the rows; clear() drops everything.
    QString name() const;
    void setName(const QString& n);
    void clear();
    void close();
    void open();                     // open with the current columns, no rows
    bool isActive() const;
    int addColumn(const Column& c);  // only while the table has no rows
    void reserve(int rows);          // room for that many rows before appending
    int columnCount() const;
    const Column& column(int i) const;
    void setColumnReadOnly(int i, bool readOnly);  // rows may exist
    int columnIndex(const QString& name) const; // case-insensitive; -1 when absent
    const std::vector<Column>& columns() const;

    // Rows that are not deleted, in order. Row indexes are 0-based.
    int rowCount() const;
    QVariant value(int row, int col) const;
    QVariant value(int row, const QString& col) const;
    bool isNull(int row, int col) const;
    // The value as the platform's AsString gives it: integers plain, floats with
    // up to 15 significant digits (7 for Single), decimals exact, dates yyyy-mm-dd, date-times
    // yyyy-mm-dd hh:mm:ss (time left out when it is midnight), booleans
    // "True"/"False", blobs empty, null empty.
    QString text(int row, int col) const;
    QString text(int row, const QString& col) const;
    RowState rowState(int row) const;
    QVariant originalValue(int row, int col) const; // the value before edits

    // Cursor, as the grid's focused row and the platform's current record.
    int currentRow() const;            // -1 when empty
    void setCurrentRow(int row);
    bool first();                      // false when empty
    bool next();                       // false when past the last row
    bool eof() const;
    // Moves the cursor to the first row whose column equals value (text compare
    // for strings, numeric for numbers); false and cursor kept when none.
    bool locate(const QString& col, const QVariant& value);

    // Editing. Change tracking is always on.
    int appendRow();                                   // Inserted, all null; becomes current
    bool setValue(int row, int col, const QVariant& v);  // Unchanged -> Modified
    bool setValue(int row, const QString& col, const QVariant& v);
    void deleteRow(int row);  // Inserted rows vanish; others become Deleted (hidden)
    // Loading rows as they were stored: state and both versions given.
    int appendStoredRow(RowState state, const QVector<QVariant>& current, const QVector<QVariant>& original);

    // Pending changes: inserted, modified and deleted rows in the order they were
    // changed (the journal). Deleted rows are only reachable through this view.
    struct Change {
        RowState state;
        QVector<QVariant> current;   // empty for a deleted row that was not edited
        QVector<QVariant> original;  // empty for an inserted row
    };
    bool hasPendingChanges() const;
    std::vector<Change> pendingChanges() const;
    void mergeChanges();    // accept every change: rows become Unchanged, deleted rows go
    void cancelChanges();   // undo every change

    // Copy structure and rows (with states) from another table, as CopyDataSet.
    void copyFrom(const MemTable& other);
    // Copy only the structure.
    void copyStructureFrom(const MemTable& other);

    // Approximate bytes held by the rows (for the memory benchmark).
    size_t memoryUsage() const;

    // Observers belong to this object, not to its rows: a move neither takes nor
    // gives them. One thread (the one that owns the views) adds and removes them.
    void addObserver(MemTableObserver* o);
    void removeObserver(MemTableObserver* o);

    struct Impl;

private:
    friend struct MemTableAccess;
    std::unique_ptr<Impl> d;
    std::vector<MemTableObserver*> observers_;
};

} // namespace vrn
