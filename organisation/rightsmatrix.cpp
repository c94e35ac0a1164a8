/*
 * Holds one staff member's rights as two boolean grids, the loaded marks and the current ones, and
 * answers every question about changes by comparing them. load fills both grids alike, while
 * toggle and the bulk setters go through set, which ignores cells outside the data range and any
 * edit before display. apply writes the differences into the rights table and makes the current
 * marks the new base. The order is therefore prepare, load, display, edits, apply.
 */
#include "rightsmatrix.h"

#include "platform/data/memtable.h"

void RightsMatrix::prepare()
{
    m_cur = {};
    m_base = {};
    m_displayed = false;
}

bool RightsMatrix::isDataCell(int row, int col) { return row >= 1 && row <= kRows && col >= kFirstOp && col <= kLastOp; }

int RightsMatrix::load(const QStringList& codes)
{
    int skipped = 0;
    for (const QString& c : codes) {
        bool okG = false, okR = false, okC = false;
        // The slices of "0100303" are 01, 003 and 03, which mark row 3, column 3; "0102003" names
        // row 20 and is counted as skipped.
        const int group = c.mid(0, 2).toInt(&okG);
        const int row = c.mid(2, 3).toInt(&okR);
        const int col = c.mid(5, 2).toInt(&okC);
        // One group exists; anything else has no place in the grid.
        if (c.size() != 7 || !okG || !okR || !okC || group != 1 || !isDataCell(row, col)) {
            ++skipped;
            continue;
        }
        m_cur[row][col] = m_base[row][col] = true;
    }
    return skipped;
}

bool RightsMatrix::granted(int row, int col) const { return isDataCell(row, col) && m_cur[row][col]; }
bool RightsMatrix::base(int row, int col) const { return isDataCell(row, col) && m_base[row][col]; }
bool RightsMatrix::changed(int row, int col) const
{
    return isDataCell(row, col) && m_cur[row][col] != m_base[row][col];
}

void RightsMatrix::set(int row, int col, bool on)
{
    if (m_displayed && isDataCell(row, col))
        m_cur[row][col] = on;
}

void RightsMatrix::toggle(int row, int col)
{
    if (isDataCell(row, col))
        set(row, col, !m_cur[row][col]);
}

void RightsMatrix::setAll(bool on)
{
    for (int r = 1; r <= kRows; ++r)
        setRow(r, on);
}

void RightsMatrix::setRow(int row, bool on)
{
    for (int c = kFirstOp; c <= kLastOp; ++c)
        set(row, c, on);
}

void RightsMatrix::setColumn(int col, bool on)
{
    for (int r = 1; r <= kRows; ++r)
        set(r, col, on);
}

int RightsMatrix::grantedChanges() const
{
    int n = 0;
    for (int r = 1; r <= kRows; ++r)
        for (int c = kFirstOp; c <= kLastOp; ++c)
            n += changed(r, c) && m_cur[r][c];
    return n;
}

int RightsMatrix::revokedChanges() const
{
    int n = 0;
    for (int r = 1; r <= kRows; ++r)
        for (int c = kFirstOp; c <= kLastOp; ++c)
            n += changed(r, c) && !m_cur[r][c];
    return n;
}

bool RightsMatrix::hasChanges() const { return grantedChanges() > 0 || revokedChanges() > 0; }

QString RightsMatrix::code(int row, int col)
{
    return QStringLiteral("01%1%2").arg(row, 3, 10, QLatin1Char('0')).arg(col, 2, 10, QLatin1Char('0'));
}

namespace {
int findCode(const vrn::MemTable& t, int codeCol, const QString& code)
{
    for (int r = 0; r < t.rowCount(); ++r)
        if (t.text(r, codeCol).compare(code, Qt::CaseInsensitive) == 0)
            return r;
    return -1;
}
} // namespace

bool RightsMatrix::apply(vrn::MemTable& rights)
{
    // A table without a tablecode column is treated like a closed one: neither the rows nor the
    // base marks change.
    const int codeCol = rights.isActive() ? rights.columnIndex(QStringLiteral("tablecode")) : -1;
    if (codeCol < 0)
        return false;
    for (int r = 1; r <= kRows; ++r) {
        for (int c = kFirstOp; c <= kLastOp; ++c) {
            if (!changed(r, c))
                continue;
            const QString code = RightsMatrix::code(r, c);
            // The row is looked up afresh for each changed cell, so no row number is carried
            // across an append or a delete.
            const int at = findCode(rights, codeCol, code);
            if (m_cur[r][c]) {
                if (at < 0) {
                    const int row = rights.appendRow();
                    rights.setValue(row, codeCol, code);
                }
            } else if (at >= 0) {
                rights.deleteRow(at);
            }
            // Once the base matches, a second apply finds no difference here and edits no row
            // twice.
            m_base[r][c] = m_cur[r][c];
        }
    }
    return true;
}
