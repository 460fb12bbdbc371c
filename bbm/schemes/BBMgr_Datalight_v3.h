// BBMgrDatalight_v3 ("Datalight FlashFX Pro 3.0", 0x4C): the image in place
// with a proportional reserve at the device end, described by a block map
// page in two map blocks. The FlashFX Pro 4.1 schemes derive from it and
// share its map generation and its ECC routine (DclEccGenerate).
//
// See BBMgr_Datalight_v3.cpp for the on-flash layout.
#pragma once

#include "BadBlockMgr.h"
#include "HostBuffer.h"

class BBMgrDatalight_v3 : public BadBlockMgr {
public:
    BBMgrDatalight_v3(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max, ulong main_words,
                      ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width, ulong die_area_start,
                      ulong die_image_start, ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                      ulong bb_mark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgrDatalight_v3>(params); }

    // ---- Block map entries (entry k describes device block N - 1 - k) ----
    static constexpr ulong kEntryFree = 0xFFFFFFFFu;
    static constexpr ulong kEntryBad = 0x7FFFFFFEu;
    static constexpr ulong kEntryMapBlock = 0x7FFFFFFFu;
    static constexpr ulong kEntryReplaces = 0x80000000u;  // OR the replaced block
    // BlockMapGenerate's answer when the reserve has no two adjacent free
    // blocks for the map.
    static constexpr ulong kNoMapPair = 0xFFFFFFFFu;

    // Reserve size in 1/1024 of the device's blocks.
    static constexpr ulong kRbaPer1024 = 24;
    static constexpr int kMapCopies = 2;
    static constexpr ulong kMapHeaderBytes = 32;

    // ---- Overridden operations ------------------------------------------
    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    ulong NumWordsProgPerPageGet(ulong blk, ulong page) override;
    ulong NumWordsReadPerPageGet(ulong blk, ulong page) override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override;
    ushort* GetSpecialBBmark() override;
    ~BBMgrDatalight_v3() override;

    // ---- Own operations (new slots, in this order) -------------------------
    // Replacements and map pages for all four sockets; true when the host
    // stopped for a failed socket.
    virtual bool BMPBufferGenerate();
    // One socket's block map into map (MapEntries() entries) and the
    // replacement words of its list; the upper map block, or kNoMapPair.
    virtual ulong BlockMapGenerate(int socket, ulong* map, bool fromLastBlock);

    // Parity over every bit but `bit`, written into `bit`: mode 1 odd
    // parity, any other mode even parity. Error 553 for a bit outside the
    // value.
    void InsertParityBit(ushort& value, int mode, int bit) const;
    void InsertParityBit(ulong& value, int mode, int bit) const;
    // Hamming ECC of count bytes: bits 0-5 the column parities CP0-CP5,
    // bits 6 + 2k / 7 + 2k the line parities of byte-index bit k clear / set
    // (all inverted: 512 zero bytes give 0xFFFFFFFF).
    static ulong DclEccGenerate(const uchar* data, unsigned count);

    // Entries the map page holds: (main-area bytes - 32) / 4.
    ulong MapEntries() const {
        return m_mainarea_sz_bytes < kMapHeaderBytes ? 0 : (m_mainarea_sz_bytes - kMapHeaderBytes) / 4;
    }

    // ---- Members, in declaration order -------------------------------------
    ulong m_usRBAStartNo = 0;
    ulong m_usRBABlkAmount = 0;
    ulong m_usUBAStartNo = 0;
    ulong m_usUBABlkCnt = 0;
    ulong m_bmp_page_bytes = 0;
    uchar* m_bmp_page_p[MAX_SOCKET_NUM][kMapCopies] = {};
    uchar* m_blank_page_p = nullptr;
    HostBuffer m_special_bbmark;  // the special bad-block-mark descriptor
    ulong m_bmp_blk[MAX_SOCKET_NUM] = {0, 0, 0, 0};

protected:
    // The three parity-coded header fields of a map page, as stored: the
    // reserve start (0x08, 0x10), the block-size code (0x0C, 0x14) and the
    // reserve size (0x1A, 0x1C).
    struct MapHeader {
        ulong rbaStart = 0;
        ushort blockCode = 0;
        ushort rbaSize = 0;
    };

    // The user block count as the member table defines it.
    ulong UserBlocks() const;
    // The page buffers (placeholders) and the blank page.
    void AllocateMapPages();
    // The reserve and user-area members from m_blk_bad_max, their checks,
    // and the two logical map blocks put into the program range.
    void SetUpReserve();
    // This scheme's header fields.
    MapHeader OwnHeader() const;
    // Copy `copy` of socket s's map page from its block map.
    void BuildMapPage(int s, int copy, const ulong* map);
    void BuildMapPage(int s, int copy, const ulong* map, const MapHeader& header);
    // The two reserve checks of a socket's list ("Reserved block array too
    // small" and "Map table is too small"): true when it failed the socket
    // (stop set when the host does not go on with it).
    bool FailIfReserveTooSmall(int s, bool& stop);
    // The single walk from the device end that the FlashFX Pro 3.0 schemes
    // with a Monahans controller use: map blocks first (passing over bad
    // top blocks), then one replacement per listed block at or below the
    // reserve start, downwards from just below them, each bad block met on
    // the way marked and passed over. Entries are written one after the
    // other from entry 0, never past the page's MapEntries(). Listed blocks
    // below fsStart count but get no replacement; a replaced block b below
    // the reserve gets the entry b | kEntryReplaces, or with
    // partitionEntries (b - fsStart) with odd parity in bit 31. Fills map
    // and the list's replacement words; the lower map block.
    ulong SequentialWalk(int s, ulong* map, ulong fsStart, bool partitionEntries);
    // Fills both page buffers of socket s with their placeholder bytes.
    void FillPlaceholders(int s);
    // Runs write on a page buffer in the target's byte order (on a 16-bit
    // device each word's two bytes exchanged) and puts the buffer back in
    // the bus order afterwards; an 8-bit page is left as it is.
    template <class Write>
    void InTargetOrder(uchar* page, Write write) {
        BBMgr_SwapEndian(page, 0, nullptr, 0);
        write(page);
        BBMgr_SwapEndian(page, 0, nullptr, 0);
    }
};
