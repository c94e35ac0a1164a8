#pragma once
// Printing draws a page while the next ones are laid out: the stream's pages
// are laid out on a thread of their own and handed to the sink in order on the
// calling thread.

#include "prepared.h"

namespace report {

// The same pages and count as `stream`, laid out at most `depth` pages ahead of
// the sink. A sink that stops the run stops the layout; an exception of the
// layout comes back out of run().
PageStream layOutAhead(PageStream stream, int depth = 64);

} // namespace report
