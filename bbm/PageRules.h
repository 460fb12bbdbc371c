// Page rules of the schemes that leave pages of the image unprogrammed. A
// page the rule leaves out gets null pointers on every socket, which the
// NAND algorithm takes as "do not program (or compare) this page": the
// device page stays erased.
//
// Two rules:
//   - a fixed set of pages of one image block (the MLC schemes that keep
//     pages of the target's first block erased);
//   - every page whose whole content reads erased (0xFF), while the host
//     runs its program operation; in any other operation the page is
//     returned, so verify compares it with the erased device page.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "BadBlockMgr.h"

namespace pagerule {

// Pages of image block `block` that are left erased.
struct FixedPages {
    uint32_t block;
    std::span<const uint16_t> pages;

    bool Holds(uint32_t blk, uint32_t page) const;
};

// Null pointers on every socket: the page is not written.
void LeaveOut(BadBlockMgr::uchar* ptrs[4]);

// Applies a fixed set to one page request.
void Apply(const FixedPages& set, uint32_t blk, uint32_t page, BadBlockMgr::uchar* ptrs[4]);

// The all-0xFF rule. The reference page (every byte 0xFF) covers the whole
// page, main and spare area in bytes: comparing fewer bytes would leave out
// a page whose data lies behind the compared part.
class ErasedPages {
public:
    // The host's operation code under which erased pages are left out.
    static constexpr uint32_t kProgramOperation = 3;

    explicit ErasedPages(uint32_t pageBytes);

    // True when the host's current operation is the program operation and
    // page (pageBytes bytes) reads erased throughout.
    bool LeavesOut(FlashProgAPI& api, const uint8_t* page) const;
    uint32_t PageBytes() const { return m_bytes; }

private:
    uint32_t m_bytes;
    std::unique_ptr<uint8_t[]> m_reference;
};

}  // namespace pagerule
