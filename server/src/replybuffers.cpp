#include "replybuffers.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vrnsrv {

namespace {

// Two large replies at once (a payload and its Base64 text each); at most 256 MB kept.
constexpr std::size_t kKeepCount = 4;
constexpr std::size_t kKeepUpTo = std::size_t(64) << 20;

struct Pool {
    std::mutex mu;
    std::vector<std::string> kept;
};

Pool& pool()
{
    static Pool* p = new Pool;  // never destroyed: a reply may still be sent while the process ends
    return *p;
}

bool smaller(const std::string& a, const std::string& b) { return a.capacity() < b.capacity(); }

} // namespace

std::string takeReplyBuffer(std::size_t atLeast)
{
    if (atLeast < kKeptReplyBytes) return {};
    Pool& p = pool();
    std::lock_guard lock(p.mu);
    if (p.kept.empty()) return {};
    auto best = std::max_element(p.kept.begin(), p.kept.end(), smaller);
    for (auto it = p.kept.begin(); it != p.kept.end(); ++it)
        if (it->capacity() >= atLeast && it->capacity() < best->capacity()) best = it;
    std::string s = std::move(*best);
    p.kept.erase(best);
    s.clear();
    return s;
}

void keepReplyBuffer(std::string&& s)
{
    // Smaller buffers come and go cheaply in the threads' own arenas.
    if (s.capacity() < kKeptReplyBytes || s.capacity() > kKeepUpTo) return;
    std::string given;  // freed once the lock is let go
    Pool& p = pool();
    std::lock_guard lock(p.mu);
    if (p.kept.size() < kKeepCount) {
        p.kept.push_back(std::move(s));
        return;
    }
    const auto least = std::min_element(p.kept.begin(), p.kept.end(), smaller);
    if (least->capacity() < s.capacity()) {
        given = std::move(*least);
        *least = std::move(s);
    }
}

} // namespace vrnsrv
