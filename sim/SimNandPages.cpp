#include "SimNandPages.h"

#include <mutex>
#include <unordered_map>

namespace sim {
namespace {

uint64_t HashOf(const NandPages::Units& u) {
    // FNV-1a over the units, two bytes at a time.
    uint64_t h = 0xCBF29CE484222325u;
    for (uint16_t v : u) {
        h ^= v;
        h *= 0x100000001B3u;
    }
    return h ^ u.size();
}

// The index of live contents by hash. An entry's content stays alive until
// its deleter has taken the lock and removed the entry, so that a content
// found under the lock may be compared (and its reference taken) safely.
struct Store {
    struct Entry {
        const NandPages::Units* units;
        std::weak_ptr<const NandPages::Units> ref;
    };
    std::mutex mu;
    std::unordered_multimap<uint64_t, Entry> index;
    size_t bytes = 0;
};

Store& TheStore() {
    static Store* s = new Store;  // never destroyed: pages may outlive static destruction
    return *s;
}

}  // namespace

NandPages::Ref NandPages::Intern(Units&& units) {
    Store& s = TheStore();
    const uint64_t h = HashOf(units);
    {
        std::lock_guard<std::mutex> lock(s.mu);
        auto [it, end] = s.index.equal_range(h);
        for (; it != end; ++it) {
            if (*it->second.units != units) continue;
            if (Ref r = it->second.ref.lock()) return r;  // else it is on its way out
        }
    }
    auto* owned = new Units(std::move(units));
    Ref r(owned, [h](const Units* p) {
        Store& st = TheStore();
        {
            std::lock_guard<std::mutex> lock(st.mu);
            auto [it, end] = st.index.equal_range(h);
            for (; it != end; ++it)
                if (it->second.units == p) {
                    st.index.erase(it);
                    break;
                }
            st.bytes -= p->size() * sizeof(uint16_t);
        }
        delete p;
    });
    std::lock_guard<std::mutex> lock(s.mu);
    s.index.emplace(h, Store::Entry{owned, r});
    s.bytes += owned->size() * sizeof(uint16_t);
    return r;
}

size_t NandPages::Distinct() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.index.size();
}

size_t NandPages::Bytes() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.bytes;
}

}  // namespace sim
