#pragma once
// Aggregate calls (SUM, COUNT, AVG, MIN, MAX) while a report is laid out.
// Every row a data band prints is kept with the rows of the data links it
// stood on; a call is added up when it is asked for, over the rows its data
// band printed since the band the call sits in last printed (from the start
// for a running total). So a group footer totals its group, a page footer its
// page, a data band's footer its run and a report summary the whole report.

#include "report/data/datasource.h"
#include "report/expr/expression.h"

#include <QHash>
#include <QVarLengthArray>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace report {

class Band;

class Totals {
public:
    // The data links' rows a data row stood on: its own and its masters'.
    using Cursors = QVarLengthArray<std::pair<const IDataSource*, int>, 4>;

    // A row of `data` begins to print. Until rowDone() it is pending: totals
    // asked for while a page is finished or begun leave it out (it goes on the
    // next page).
    void rowStarted(const Band* data, bool visible, const Cursors& cursors);
    void rowDone() { pending_ = -1; }
    // `band` has printed: the totals in it count again from here.
    void bandPrinted(const Band* band, bool pageFlow);
    // The value of `call` sitting in `parent`, over the rows of `data`.
    // valueOf gives the call's value on a row (the data links set as the row
    // stood); *notNumber is set when a value could not be added.
    QVariant value(const Band* parent, const Band* data, const std::shared_ptr<const expr::AggregateCall>& call, bool pageFlow,
                   const std::function<QVariant(const Cursors&)>& valueOf, bool* notNumber);

    // Where the totals stand, to come back to when what was laid out since is laid out again.
    struct Mark {
        int nextSeq = 0;
        int pending = -1;
        QHash<const Band*, int> from;
    };
    Mark mark() const { return {nextSeq_, pending_, from_}; }
    void rollBack(const Mark& m);

private:
    struct Row {
        int seq;
        bool visible;
        Cursors cursors;
    };
    struct Sum {
        int from = -1, end = -1;   // the rows counted: seq from <= s < end
        size_t next = 0;           // index of the first row of the band not added yet
        expr::Accumulator acc;
        std::shared_ptr<const expr::AggregateCall> call;   // held: its address is the key
    };
    int endFor(bool pageFlow) const { return pageFlow && pending_ >= 0 ? pending_ : nextSeq_; }

    QHash<const Band*, std::vector<Row>> rows_;                 // by data band, in print order
    QHash<const Band*, int> from_;                              // by band: the first row its totals count
    std::map<std::pair<const Band*, const expr::AggregateCall*>, Sum> sums_;   // by band and call: added up so far
    int nextSeq_ = 0;
    int pending_ = -1;   // the row being printed
};

} // namespace report
