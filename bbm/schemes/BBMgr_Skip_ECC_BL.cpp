// BBMgr_Skip_ECC_BL ("Skip ECC BL", 0x105): the 16-partition placement, and
// a boot page per socket in page 0 of image block 0 with the device blocks
// of image blocks 1 .. 32 and SmartMedia codes (layout in the header).
#include <cstring>

#include "BBMgr_QmpOptionSchemes.h"
#include "Hamming.h"

namespace {
constexpr BadBlockMgr::ulong kMinSpareBytes = 4 * BBMgr_Skip_ECC_BL::kPieces;
}  // namespace

BBMgr_Skip_ECC_BL::~BBMgr_Skip_ECC_BL() {
    ClaimDtorLine("BBMgr_Skip_ECC_BL: dtor\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_bootTable[s].Reset();
        m_pPageBuf[s].Reset();
    }
}

const char* BBMgr_Skip_ECC_BL::FileName() const { return "BBMgr_Skip_ECC_BL"; }

void BBMgr_Skip_ECC_BL::CheckPageSize() {
    BBMgr_QmpKnownPages::CheckPageSize();
    // The eight 256-byte pieces and their codes in the spare area.
    if (m_mainarea_sz_bytes < kPieces * kPieceBytes || m_spare_sz_bytes < kMinSpareBytes)
        Raise(Sites().pageSize, FileName(), "Page Size is not supported");
}

void BBMgr_Skip_ECC_BL::Initialize() {
    BBMgr_QualcommMPF::Initialize();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_bootTable[s].get() == nullptr)
            m_bootTable[s].Allocate(m_prog_api_p, kBootTableBytes, 0xFF, Sites().alloc, FileName(), kNoHostMemoryText);
        if (m_pPageBuf[s].get() == nullptr)
            m_pPageBuf[s].Allocate(m_prog_api_p, m_page_sz_bytes + kPageSlack, 0xFF, Sites().alloc, FileName(),
                                   kNoHostMemoryText);
        std::memset(m_bootTable[s].get(), 0xFF, kBootTableBytes);
        std::memset(m_pPageBuf[s].get(), 0xFF, m_page_sz_bytes + kPageSlack);
    }
}

int BBMgr_Skip_ECC_BL::mapblock() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* const t = m_bootTable[s].get();
        if (t == nullptr) continue;
        for (ulong i = 0; i < kBootEntries; ++i) t[i] = static_cast<uint8_t>(m_maps.Lookup(s, i + 1));
    }
    return 1;
}

bool BBMgr_Skip_ECC_BL::BadBlocksReadNotify() {
    const bool stop = BBMgr_QualcommMPF::BadBlocksReadNotify();
    mapblock();
    return stop;
}

void BBMgr_Skip_ECC_BL::PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) {
    BBMgr_QualcommMPF::PageDataGet(blk, page, mode, ptrs, info);
    if (blk != 0 || page != 0) return;
    uchar* given[MAX_SOCKET_NUM];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) given[s] = mode == DATA_MODE_SHARED ? ptrs[0] : ptrs[s];
    mode = DATA_MODE_PER_SOCKET;
    const ulong main = m_mainarea_sz_bytes;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        ptrs[s] = nullptr;
        // A socket the partition scheme gives nothing (failed, unmapped) stays without.
        if (given[s] == nullptr) continue;
        uint8_t* const buf = m_pPageBuf[s].get();
        std::memset(buf, 0xFF, m_page_sz_bytes);
        std::memcpy(buf, given[s], main);
        std::memcpy(buf + kBootTableAt, m_bootTable[s].get(), kBootPageEntries);
        for (ulong j = 0; j < kPieces; ++j) hamming::SmartMediaEcc21(buf + j * kPieceBytes, buf + main + 4 * j);
        ptrs[s] = buf;
    }
}
