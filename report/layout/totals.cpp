/*
 * Keeps the printed rows by data band under one rising sequence number and adds up aggregate calls
 * over ranges of those numbers. A sum remembers how far it has counted, so asking again adds only
 * the new rows.
 */
#include "totals.h"

#include <algorithm>

namespace report {

void Totals::rowStarted(const Band* data, bool visible, const Cursors& cursors)
{
    rows_[data].push_back({nextSeq_, visible, cursors});
    pending_ = nextSeq_++;
}

void Totals::bandPrinted(const Band* band, bool pageFlow)
{
    from_.insert(band, endFor(pageFlow));
}

QVariant Totals::value(const Band* parent, const Band* data, const std::shared_ptr<const expr::AggregateCall>& c,
                       bool pageFlow, const std::function<QVariant(const Cursors&)>& valueOf, bool* notNumber)
{
    const expr::AggregateCall& call = *c;
    const int from = (call.flags & expr::AggregateCall::Running) ? 0 : from_.value(parent, 0);
    const int end = endFor(pageFlow);
    static const std::vector<Row> none;
    const auto found = rows_.constFind(data);
    const std::vector<Row>& rows = found == rows_.constEnd() ? none : *found;
    Sum& s = sums_[{parent, &call}];
    // Starts afresh when the range begins elsewhere or ends earlier. With row 5 pending, a call
    // outside the page flow counts up to 6 and one within it only up to 5, and a row already added
    // is not taken out again.
    if (s.from != from || end < s.end || s.call != c) {
        s.call = c;
        s.from = from;
        s.acc = expr::Accumulator(call.kind);
        // Bands share the sequence, so the first row is searched for by number; rows are in
        // ascending order.
        s.next = size_t(std::lower_bound(rows.begin(), rows.end(), from, [](const Row& r, int seq) { return r.seq < seq; })
                        - rows.begin());
    }
    s.end = end;
    const bool invisibleToo = call.flags & expr::AggregateCall::InvisibleRows;
    for (; s.next < rows.size() && rows[s.next].seq < end; ++s.next) {
        const Row& r = rows[s.next];
        if (!r.visible && !invisibleToo)
            continue;
        if (!s.acc.add(call.kind == expr::AggregateKind::Count ? QVariant() : valueOf(r.cursors)) && notNumber)
            *notNumber = true;
    }
    return s.acc.result();
}

void Totals::rollBack(const Mark& m)
{
    // Rows were added in order, so the ones to drop are all at the back.
    for (auto it = rows_.begin(); it != rows_.end(); ++it)
        while (!it->empty() && it->back().seq >= m.nextSeq)
            it->pop_back();
    from_ = m.from;
    nextSeq_ = m.nextSeq;
    pending_ = m.pending;
    // Sums may hold dropped rows, whose numbers will be given out again.
    sums_.clear();
}

} // namespace report
