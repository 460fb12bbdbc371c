// DbbmHeaderFormat: the FlashFX Pro 3.3 reserved area with the "dBBM5.00"
// header, as one core for the schemes that write it (0xCE, 0xD0, 0x107),
// each driven by its own dbbm::Layout.
//
// On-flash layout, per socket (N device blocks, R = the reserve):
//   0 .. N - R - 1   the image in place, block for block; a bad user block
//                    is replaced from the top of the device downwards
//   N - R .. N - 1   the reserve: the two header blocks (the first and second
//                    good blocks from the top), then the replacements, in
//                    ascending order of the bad blocks, passing over the
//                    header blocks and every listed block
// The header goes into one header block and names the other (the order is
// the layout's); it travels through logical block H of the image (the
// image's last or second-last block), whose first pages carry it over
// their main area (0xFF after its end; the image's own spare bytes).
//
// "dBBM5.00" header, numbers little-endian, R' = R + 2 reserved blocks:
//   0x00  8  "dBBM5.00"            0x08 u32 serial number   0x0C u32 12
//   0x10 u16 pages per block       0x12 u8 page shift       0x13 u8 0
//   0x14 u16 R'                    0x16 u16 0               0x18 u32 N - R'
//   0x1C u32 R'                    0x20 u32 1               0x24 u24 named block
//   0x27 u8 0                      0x28 u32 0               0x2C u32 CRC-32
//   0x30 + 4 (j - 1)  entry j (1..R') of device block N - j: the bad block a
//         replacement stands for; a bad reserved block itself; each header
//         block itself OR 0x10000000; else 0xFFFFFFFF
// The CRC-32 (the standard one) covers the whole header with its field 0.
// On a 16-bit bus the finished header has its byte pairs exchanged.
#pragma once

#include <array>
#include <utility>

#include "BadBlockMgr.h"
#include "HostBuffer.h"

namespace dbbm {

using ulong = BadBlockMgr::ulong;
using uchar = BadBlockMgr::uchar;
using ErrorSite = BadBlockMgr::ErrorSite;

// Which header block the passes find first (from the top of the device).
enum class Order : uchar {
    NextFirst,    // the named block first, the header block below it
    HeaderFirst,  // the header block first, the named block below it
};

struct Errors {
    ErrorSite headerAlloc;    // 553 "NO enough memory gotten\n"
    ErrorSite pageAlloc;      // 553 "NO enough memory gotten\n"
    ErrorSite headerMissing;  // 553 "NO enough memory gotten\n" (no buffer when generating)
    ErrorSite imageTooSmall;  // 553: no image block for the header
};

struct Layout {
    const char* file;
    ulong reservePer1024;    // the default reserve, in 1/1024 of the device
    ulong headerFromEnd;     // H = image blocks - headerFromEnd
    Order order;
    const Errors* errors;
};

constexpr ulong kHeaderFixedBytes = 48;
constexpr ulong kEntryFree = 0xFFFFFFFFu;
constexpr ulong kEntryHeaderFlag = 0x10000000u;

}  // namespace dbbm

class DbbmHeaderFormat : public BadBlockMgr {
public:
    // ---- Overridden operations ---------------------------------------------
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override { return m_img_blocks; }
    ulong NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    // The base check, the header blocks and replacements of every socket,
    // then the headers.
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Builds the four headers; 0.
    virtual int BMPBufferGenerate();

    // ---- Results -------------------------------------------------------------
    // The header's logical block.
    ulong HeaderLogicalBlock() const { return m_img_blocks - m_layout.headerFromEnd; }
    const uchar* Header(int s) const { return m_header[s & 3].Bytes(); }
    // The first pages of block H that carry the header: 0 .. this.
    ulong LastHeaderPage() const { return m_mainarea_sz_bytes == 0 ? 0 : m_header_bytes / m_mainarea_sz_bytes; }

    // ---- Members -------------------------------------------------------------
    ulong m_header_bytes = 0;
    ulong m_ReservedAreaBlocks = 0;
    ulong m_serial_number = 0;
    ulong m_HeaderPhyBlock[MAX_SOCKET_NUM] = {};
    ulong m_HeaderPhyBlockNext[MAX_SOCKET_NUM] = {};

protected:
    template <class... Args>
    explicit DbbmHeaderFormat(const dbbm::Layout& layout, Args&&... args)
        : BadBlockMgr(std::forward<Args>(args)...), m_layout(layout) {
        const ulong first = m_dev_blocks > 0 ? m_dev_blocks - 1 : 0;
        const ulong second = first > 0 ? first - 1 : 0;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            m_HeaderPhyBlock[s] = layout.order == dbbm::Order::NextFirst ? second : first;
            m_HeaderPhyBlockNext[s] = layout.order == dbbm::Order::NextFirst ? first : second;
        }
    }

    // ---- Initialize, in the order the schemes run it ---------------------------
    // "BB: max allowed" (taken below the device size) or the default
    // reserve; the list capacity and R' = R + 2.
    void ReadReserve();
    void LogReserve();
    // "Serial Number" (0 without it).
    void ReadSerial();
    void LogSerial();
    // The base Initialize, the header and page buffers, the log lines and
    // the host ranges (the reserve out of the program range, H in).
    void InitializeRest();

    // A header page of one socket, built (image page, header over its main
    // area) before it goes out.
    virtual void HeaderPageDone(int /*s*/, uchar* /*page*/) {}

    // One byte of the spare area of a page in target order; nothing past it.
    void PutSpare(uchar* page, ulong at, uchar v) const {
        if (at < m_spare_sz_bytes && m_mainarea_sz_bytes + at < m_page_sz_bytes) page[m_mainarea_sz_bytes + at] = v;
    }
    // A page between the buffer's order and the target's (the whole page
    // at the bus width; its own inverse).
    void TargetOrder(uchar* page) { BBMgr_SwapEndian(page, 0, nullptr, 0); }

    const dbbm::Layout& m_layout;

private:
    // Moves a header block candidate down past the socket's listed blocks,
    // pass by pass; true when a changing pass leaves it at or below (orEqual)
    // or below the reserve's start.
    bool MoveDownPastListed(int s, ulong& v, bool orEqual) const;
    // The replacements of one socket; true when the host asked to stop.
    bool AssignReplacements(int s);
    void BuildHeader(int s);

    std::array<HostBuffer, MAX_SOCKET_NUM> m_header;
    std::array<HostBuffer, MAX_SOCKET_NUM> m_page_out;
};
