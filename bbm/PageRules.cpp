#include "PageRules.h"

#include <algorithm>
#include <cstring>

namespace pagerule {

bool FixedPages::Holds(uint32_t blk, uint32_t page) const {
    return blk == block && std::find(pages.begin(), pages.end(), page) != pages.end();
}

void LeaveOut(BadBlockMgr::uchar* ptrs[4]) {
    for (int s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) ptrs[s] = nullptr;
}

void Apply(const FixedPages& set, uint32_t blk, uint32_t page, BadBlockMgr::uchar* ptrs[4]) {
    if (set.Holds(blk, page)) LeaveOut(ptrs);
}

ErasedPages::ErasedPages(uint32_t pageBytes) : m_bytes(pageBytes), m_reference(new uint8_t[pageBytes]) {
    std::memset(m_reference.get(), 0xFF, pageBytes);
}

bool ErasedPages::LeavesOut(FlashProgAPI& api, const uint8_t* page) const {
    const uint32_t* op = api.CurrentOperationGet();
    if (op == nullptr || *op != kProgramOperation || page == nullptr) return false;
    return std::memcmp(page, m_reference.get(), m_bytes) == 0;
}

}  // namespace pagerule
