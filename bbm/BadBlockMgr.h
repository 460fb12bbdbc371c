// BadBlockMgr: the common base and interface of every bad-block scheme, with
// the scheme registry and the services that schemes share.
//
// The NAND algorithm owns exactly one scheme object, chosen by the job's
// setting "Bad block handling type" through the registry (Construct), and
// asks it, block by block and page by page, where the image goes on each
// socket's device and what each page holds.
//
// Sockets. Inside a scheme a socket is an index 0..3 and bit s of a socket
// mask stands for index s. Texts print index s as socket number 4 - s
// ("Skt%d", SktLabel(s)), some as s + 1 ("DUT%d", DutLabel(s)).
//
// Adding a scheme (one class per file, bbm/schemes/BBMgr_<Name>.cpp):
//   - Derive from BadBlockMgr (or BBMgr_Skip for the skip placement) and
//     inherit the constructor: `using BBMgr_Skip::BBMgr_Skip;`. Put the
//     scheme's own members behind default member initialisers.
//   - Override only what differs from the base defaults listed below; a
//     notification override normally calls the base body first.
//   - The destructor writes "<class>: dtor\n" with dbgprintf; it must be
//     safe after a half-done Initialize. Host buffers live in the owners of
//     HostBuffer.h (HostBuffer, HostArray), never in raw pointers freed by
//     hand.
//   - `static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<Cls>(p); }`
//     (Build<Cls>(p, offset) for a scheme with its own bad-block mark offset).
//   - Give it its row in bbm/SchemeList.cpp, in place of its comment row:
//       Entry(0x1234, "Display name", "BBMgr_Name", &BBMgr_Name::Construct),
//     The registry is filled from that list at start-up, in its order; a
//     class without a header of its own declares its Construct function in
//     SchemeList.h. Another registration of an existing class is a row only.
//   - The build takes every file in bbm/schemes/ (bbm/Schemes.cmake).
//   - Errors: one table of {code, line} constants per source file, codes
//     named from Errors.h (errs::kSetting ...), and the file's own name,
//     raised with Raise()/RaiseAssert(); never __LINE__. A socket failed
//     for its bad blocks goes through FailSockets; texts label sockets
//     with SktLabel/DutLabel/IndexLabel.
//   - Test it through tests/support/SchemeRig.h.
//
// Naming. These member names are the ones every scheme uses. Some schemes
// were first written with other names for the same members; the aliases
// below make both spellings refer to the same storage, so that such a
// scheme compiles unchanged:
//   m_mainarea_words -> m_mainarea_sz_words    m_spare_words    -> m_spare_sz_words
//   m_page_words     -> m_page_sz_words        m_bus_width      -> m_dev_width
//   m_program_spare  -> m_prog_spare           m_bbm_initialized-> m_bb_initialized
//   m_flashapi_p     -> m_prog_api_p           m_bad_blk_list_p -> m_bb_list_p
//   m_bad_blk_table_p-> m_bb_table_p           m_bad_blk_listed -> m_bb_listed
//   m_bad_blk_found  -> m_bb_found             m_post_info_count-> m_post_count
// (Each pair shares one anonymous union of two identical types.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "Errors.h"
#include "platform/FlashProgAPI.h"

class BadBlockMgr {
public:
    // Unsigned 32-bit on every build, as on the 32-bit target.
    using ulong = std::uint32_t;
    using ushort = std::uint16_t;
    using uchar = std::uint8_t;

    static constexpr int MAX_SOCKET_NUM = 4;
    static constexpr int kMaxSchemes = 256;  // registry entries
    static constexpr int kEvtLogLineMax = 85;

    // Construction record: filled once by the NAND algorithm and handed to
    // the chosen scheme's Construct. Fields 9-13 are read only by
    // UserDataSizeCheck.
    struct BB_SCHEME_PARAMS {
        ulong dev_blocks = 0;       // blocks of the device
        ulong img_blocks = 0;       // blocks of the image
        ulong pages_per_blk = 0;    // pages per block
        ulong blk_bad_max = 0;      // bad blocks each socket's list holds at most
        ulong main_words = 0;       // main-area words per page
        ulong spare_words = 0;      // spare-area words per page
        FlashProgAPI* prog_api_p = nullptr;
        uchar dev_width = 8;        // bus width in bits, 8 or 16
        ulong die_area_start = 0;   // start of the available area on the die (bytes)
        ulong die_image_start = 0;  // start of the user image for the die (bytes)
        ulong die_area_end = 0;     // end of the available area on the die (bytes)
        ulong die_image_end = 0;    // end of the user image for the die (bytes)
        ulong dev_area_size = 0;    // whole available size in bytes; 0 = no die limits
    };

    // One entry of a socket's bad-block list.
    struct BadBlkTable {
        ulong blk_num;  // device block number
        ulong value;    // cleared with the list, never read by the base; free for schemes
    };

    // What a page request answers: 0 = one buffer for all sockets (element
    // 0 of the pointer array), 1 = one buffer per socket. A null pointer
    // means the page is not written on that socket (or on any, in mode 0).
    enum DATA_MODE_E : int {
        DATA_MODE_SHARED = 0,
        DATA_MODE_PER_SOCKET = 1,
    };

    // How factory bad blocks are recognised (BB_QueryStyle).
    enum BBMARK_STYLE_E : int {
        BBMARK_DEFAULT = 0,    // the NAND algorithm's own mark test
        BBMARK_PAGECHECK = 1,  // pages and compare data that the scheme gives
        BBMARK_TABLE = 2,      // pages that the scheme analyses whole
    };

    // Tag of the scheme allocator; every Construct passes ALIGNED_BUF.
    enum ALIGNED_BUF_E : int { ALIGNED_BUF = 1 };

    // Registry questions; the answer goes through the void** argument.
    enum BB_SUPPORT_QUERY_E : int {
        BB_QUERY_NAME = 0,       // const char*: display name
        BB_QUERY_UNIQUE_ID = 1,  // the number itself, in the pointer-sized slot
        BB_QUERY_FILE_NAME = 2,  // const char*: source file name
        BB_QUERY_CONSTRUCT = 3,  // the scheme's Construct function
    };

    using BBConstructFn = BadBlockMgr* (*)(BB_SCHEME_PARAMS*);
    using BBQueryFn = bool (*)(BB_SUPPORT_QUERY_E, void**);

    // What one scheme file registers.
    struct BBSchemeEntry {
        const char* name;
        int id;
        const char* file;
        BBConstructFn construct;
    };

    // Option names under which the host gives the settings.
    static const char* const m_spec_func_RBA_start;                // "RBA area: Start block"
    static const char* const m_spec_func_RBA_size;                 // "RBA area: Number of blocks"
    static const char* const m_spec_func_UBA_start;                // "UBA area: Start block"
    static const char* const m_spec_func_BB_type;                  // "Bad block handling type"
    static const char* const m_spec_func_spare_area_type;          // "Spare area"
    static const char* const m_spec_func_needed_good_blk_start;    // "Required good block area: Start block"
    static const char* const m_spec_func_needed_good_blk_size;     // "Required good block area: Number of blocks"

    // ---- Construction and destruction -----------------------------------
    // Stores the record's values and the scheme's bad-block mark offset and
    // derives the byte sizes. Neither allocates nor calls the host.
    BadBlockMgr(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p, uchar dev_width,
                ulong die_area_start, ulong die_image_start, ulong die_area_end,
                ulong die_image_end, ulong dev_area_size, ulong bb_mark_offset);
    BadBlockMgr(const BadBlockMgr&) = delete;
    BadBlockMgr& operator=(const BadBlockMgr&) = delete;

    // Scheme objects come from LM_Phapi's aligned pool (last in, first out).
    // The result is aligned for any type. When the pool cannot hold the
    // object it raises its own error through the host (std::bad_alloc only
    // when no host is registered).
    static void* operator new(std::size_t size, ALIGNED_BUF_E tag);
    // Gives the block back when a constructor raises.
    static void operator delete(void* p, ALIGNED_BUF_E tag) noexcept;
    // Runs the destructor and gives the memory back to the pool. The one way
    // to destroy a scheme.
    void DeleteObj();

    // Builds a scheme from the record: what each scheme's Construct does.
    template <class Scheme>
    static BadBlockMgr* Build(const BB_SCHEME_PARAMS* p, ulong bbMarkOffset = 0) {
        if (p == nullptr) {
            NullParams();
            return nullptr;
        }
        return new (ALIGNED_BUF) Scheme(p->dev_blocks, p->img_blocks, p->pages_per_blk,
                                        p->blk_bad_max, p->main_words, p->spare_words,
                                        p->prog_api_p, p->dev_width, p->die_area_start,
                                        p->die_image_start, p->die_area_end, p->die_image_end,
                                        p->dev_area_size, bbMarkOffset);
    }

    // ---- The 42 operations, in slot order -------------------------------
    /*  1 */ virtual void Initialize();
    // Fills phys[s], the device block of logical block logBlk on socket s.
    /*  2 */ virtual void BlockNumTranslate(ulong logBlk, ulong phys[4]) = 0;
    /*  3 */ virtual ulong NumBlocksProgGet() = 0;
    /*  4 */ virtual ulong NumBlocksReadGet() = 0;
    /*  5 */ virtual ulong NumWordsProgPerPageGet(ulong blk, ulong page);
    /*  6 */ virtual ulong NumWordsReadPerPageGet(ulong blk, ulong page);
    /*  7 */ virtual void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4],
                                      ImagePageInfo& info);
    /*  8 */ virtual void PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info);
    /*  9 */ virtual int ReportBadBlock(ushort socketMask, ulong blk);
    /* 10 */ virtual int ReportBackBadBlock(uchar* /*table*/) { return 0; }
    /* 11 */ virtual void NewDevicesNotify();
    // True when the host refused to go on with a socket the check failed.
    /* 12 */ virtual bool BadBlocksReadNotify();
    /* 13 */ virtual void NewImageDataNotify() {}
    /* 14 */ virtual ulong GetBadBlockMarkOffset() { return m_bb_mark_offset; }
    /* 15 */ virtual void PostBadBlockInfo();
    // 2 = no blocks for the algorithm to mark bad.
    /* 16 */ virtual int GetBlocksToMarkBad(int* /*count*/, ulong** /*blocks*/, uchar* /*table*/,
                                            int* /*extra*/) { return 2; }
    /* 17 */ virtual void CleanUpGetBlocksToMarkBad(int* /*count*/, ulong** /*blocks*/) {}
    /* 18 */ virtual int FillBadBlocksWithZeros() { return 0; }
    /* 19 */ virtual int EraseBadBlockBeforeFillWithZeros() { return 0; }
    /* 20 */ virtual bool HasSpecialBBmark() { return false; }
    // The special bad-block-mark descriptor (SpecialBBMark.h).
    /* 21 */ virtual ushort* GetSpecialBBmark() { return nullptr; }
    /* 22 */ virtual int GetNumBlocksPreProg() { return 0; }
    // An override fills out[0..3], the device blocks of pre-program entry
    // index, and returns its image block.
    /* 23 */ virtual int GetPreProgBlock(ulong /*index*/, ulong* /*out*/) { return -1; }
    // Skip translation from areaStart; error 40 for an active socket that
    // runs past the device.
    /* 24 */ virtual void BlockNumTranslate_Skip(ulong logBlk, ulong phys[4], ulong areaStart);
    /* 25 */ virtual void BBMgr_SwapEndian(uchar* src, ulong len, uchar* dst, uchar widthBits);
    /* 26 */ virtual int BBMDisturbBlankCheck() { return 0; }
    /* 27 */ virtual void BBTable_Flexmemcpy(uchar* dst, uchar* src, ulong nWords, uchar widthBits);
    /* 28 */ virtual int BB_QueryStyle() { return BBMARK_DEFAULT; }
    /* 29 */ virtual int BB_InitialHandleBBMark() { return 1; }
    /* 30 */ virtual int BB_MarkQueryPage(int /*j*/, int /*blk*/, int& /*page*/, ushort* /*data*/,
                                          ushort* /*mask*/) { return 0; }
    /* 31 */ virtual int BB_MarkAnalyzePageResult(int /*j*/, int /*blk*/, ushort* /*data*/) {
        return 0xFF00;
    }
    /* 32 */ virtual int BB_MarkGetNumPages(int /*blk*/) { return 0; }
    /* 33 */ virtual int BB_TableQueryPage(int /*i*/, int& /*blk*/, int& /*page*/) { return 0; }
    /* 34 */ virtual int BB_TableAnalyzeResult(int /*i*/, ushort** /*bufs*/) { return 0; }
    /* 35 */ virtual int BB_TableGetNumPages() { return 0; }
    // True (non-zero) when the scheme filled the one-byte-per-block table.
    /* 36 */ virtual int BB_GetBadBlockInfo(uchar* /*table*/) { return 0; }
    /* 37 */ virtual int GetPIValue(ulong* /*value*/, ulong /*index*/) { return 0; }
    // Socket mask of devices that use their on-chip ECC for this block.
    /* 38 */ virtual int QueryExpOnChipECCState(int /*blk*/) { return 0; }
    /* 39 */ virtual bool NeedBBMStyleErase() { return false; }
    /* 40 */ virtual int ErrorBitsAllowedPerSector(int /*sector*/) { return -1; }
    /* 41 */ virtual int TotallyErrorBitsAllowedInBlock(int /*blk*/) { return -1; }
    /* 42 */ virtual ~BadBlockMgr();

    // ---- Registry ---------------------------------------------------------
    // Appends a scheme's query function; the new count, or -1 when full.
    static int AddBBScheme(BBQueryFn query);
    // Lists every registered scheme on the debug console; the entry count.
    static int GetAllBBSchemes();
    // Builds the scheme whose number the setting (default "Bad block
    // handling type") holds.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, const char* settingName);
    // Helpers for schemes that build another registered scheme inside them.
    static bool GetBBSchemeCallBack(int id, BBQueryFn* out);
    static bool BBSchemeGetName(BBQueryFn query, const char** name);
    static bool BBSchemeContruct(BBQueryFn query, BB_SCHEME_PARAMS* params, BadBlockMgr** out);
    // Number of registered entries (for tests and diagnostics).
    static int RegisteredCount() { return iNumBBQEntries; }
    static BBQueryFn RegisteredAt(int i) { return i >= 0 && i < iNumBBQEntries ? BBQ_Ptrs[i] : nullptr; }

    // The query function of one scheme file: answers 0..3 from the entry.
    template <const BBSchemeEntry& E>
    static bool QueryBBScheme(BB_SUPPORT_QUERY_E query, void** out) {
        return AnswerQuery(query, out, E);
    }
    static bool AnswerQuery(BB_SUPPORT_QUERY_E query, void** out, const BBSchemeEntry& e);
    // The one place where answers are packed into and out of the void* slot.
    static void* PackConstruct(BBConstructFn fn);
    static BBConstructFn UnpackConstruct(void* v);
    static void* PackId(int id);
    static ulong UnpackId(void* v);

    // ---- Shared services --------------------------------------------------
    // A numeric setting that must exist: error 553 "Missing parameter: %s"
    // with the caller's line and file when the host does not have it.
    void SFValueGetPrivate(const char* name, ulong* value, ushort line, const char* file);
    // Error 41 when the user data image (host string item 18) does not fit
    // maxBytes or the die limits; returns the image size otherwise.
    ulong UserDataSizeCheck(ulong maxBytes);
    // Copy of a socket's listed bad blocks in the scratch array; the count.
    ulong GetBadBlockTable(ulong socket, ulong** out);
    // 5 - n: callers pass index + 1 and print the result as "Skt%d".
    static ulong SocketNumChange(ulong n) { return 5 - n; }

    // ---- Sockets --------------------------------------------------------------
    // How texts print socket index s: "Skt%d"/"SKT %d" as 4 - s, "DUT%d" as
    // s + 1, some "Dut %d" as the index itself.
    static int SktLabel(int s) { return 4 - s; }
    static int DutLabel(int s) { return s + 1; }
    static int IndexLabel(int s) { return s; }

    // Operation codes of a socket failed for its bad blocks: 6 where the
    // scheme checks the lists, 7 where it fails a socket while detecting.
    static constexpr AlgorithmTypes::DEV_OP_E kFailBadBlocks = AlgorithmTypes::DEV_OP_READ;
    static constexpr AlgorithmTypes::DEV_OP_E kFailDetect = AlgorithmTypes::DEV_OP_BBDETECT;
    // Fails the sockets of mask with the host (the value and flag given),
    // after logging text (when not null; cut to one event-log line). True
    // when the host answers 0: it does not go on with them.
    bool FailSockets(unsigned mask, ulong flag, const char* text = nullptr,
                     AlgorithmTypes::DEV_OP_E op = kFailBadBlocks, ulong value = 0);

    // ---- Kinds of the host's block calls ----------------------------------------
    // The range of BlockRangeSet and SocketStateGet (BlockSelectionGet).
    static constexpr int kRangeErase = 0;
    static constexpr int kRangeProgram = 1;
    // The last argument of BlockRangeSet: the block leaves or joins the range.
    static constexpr int kBlockOut = 0;
    static constexpr int kBlockIn = 1;

    // ---- The lists --------------------------------------------------------------
    // Entries of socket s's list in use (never more than it holds).
    ulong Listed(int s) const;
    // True when blk is in socket s's list.
    bool IsListed(int s, ulong blk) const;
    // Reserved-area schemes keep a listed block's replacement in its entry's
    // value. The replacement of blk on socket s: the value of blk's first
    // entry, blk itself when it is not listed.
    ulong Replacement(int s, ulong blk) const;
    // Follows replacements while the block reached is listed, at most
    // maxSteps times. True with the block reached in *out; false when the
    // block after maxSteps steps is still listed (a loop, or a chain longer
    // than the bound), *out then holding that block.
    bool ReplacementChain(int s, ulong blk, ulong maxSteps, ulong* out) const;
    // Posts a long text in event-log lines of at most 85 characters, cut
    // after the last comma within each line.
    void MgrLogMsg(const char* text, int maxLen);

    // ---- Errors -------------------------------------------------------------
    // Where an error is raised: its code and the line it carries.
    using ErrorSite = errs::Site;
    // Raises through the host; never returns.
    [[noreturn]] void Raise(const ErrorSite& e, const char* file, const char* text) const;
    // An "assert failed: ..." error through ExcErrorMsg; never returns.
    [[noreturn]] void RaiseAssert(const ErrorSite& e, const char* file, const char* text) const;

    // Entries each socket's list holds (0 before Initialize).
    ulong ListCapacity() const { return m_bb_list_cap; }

    // ---- Host buffers -------------------------------------------------------
    // The text of a host buffer the host could not give.
    static constexpr const char kNoHostMemoryText[] = "No enough memory allocated\n";
    // A host buffer of bytes (BufferAlloc); a null answer stops the job with
    // site (error 553) and kNoHostMemoryText. Never returns null.
    void* HostBufferAlloc(ulong bytes, const ErrorSite& site, const char* file);

protected:
    // Logs through the host: at most 85 characters per line.
    void PostLine(const char* text) const;

    // ---- The skip placement, for the schemes that repeat it -----------------
    // min(m_img_blocks, m_dev_blocks - m_blk_bad_max): the reserve of the
    // last m_blk_bad_max blocks is what skipping uses up.
    ulong SkipBlocksProg() const;
    // The skip translation of every socket from areaStart; raises pastEnd
    // (no text) when any socket, active or not, runs to or past the device.
    void SkipTranslateAll(ulong logBlk, ulong phys[4], ulong areaStart, const ErrorSite& pastEnd,
                          const char* file) const;
    // The fixed-block-0 translation: image block 0 in device block 0 on
    // every socket, bad or not, without a test; every other block by
    // SkipTranslateAll (a bad block 0 counted like any other).
    void SkipTranslateFixedBlock0(ulong logBlk, ulong phys[4], ulong areaStart, const ErrorSite& pastEnd,
                                  const char* file) const;
    // The checks of the lists after the scan, per socket, the first that
    // fires: more listed blocks than the maximum ("To many bad blocks on
    // Skt%d, need:%d blocks", the list cut to the maximum), else the first
    // entry that is block 0 ("Block 0 is bad on Skt%d"; passed over unless
    // block0Fails) or inside the required-good area ("Bad block in Required
    // good block area on Skt%d"). A text fails its socket through
    // FailSockets with flag; true when the host answered 0 to any.
    bool CheckListsAfterScan(bool block0Fails, ulong flag);
    // UserDataSizeCheck with what NumBlocksProgGet blocks hold: blocks x
    // pages per block x page bytes (saturated at 32 bits).
    void SkipCapacityCheck();
    // UserDataSizeCheck of blocks x pages per block x page bytes (saturated
    // at 32 bits).
    void BlocksCapacityCheck(uint64_t blocks);
    // "Bad Block Marker Offset" = 1: the factory mark is looked for at spare
    // position largePageOffset on a 2048-word main area, while on any other
    // page it raises site (553 "Invalid setting for \"BB Marker Offset\"").
    // Absent or any other value: nothing.
    void LargePageMarkOffset(ulong largePageOffset, const ErrorSite& site, const char* file);
    // The skip walk of one socket: the (logBlk - areaStart)-th good block at
    // or after areaStart (logBlk itself below areaStart). 64-bit, so a walk
    // past the device cannot wrap; the callers decide which sockets that stops.
    uint64_t SkipTranslateOne(int socket, ulong logBlk, ulong areaStart) const;

protected:
    // Only DeleteObj and the placement form give memory back; `delete` on
    // a scheme does not compile outside the scheme classes.
    static void operator delete(void* p) noexcept;

private:
    static void NullParams();
    void FreeLists();

    static BBQueryFn BBQ_Ptrs[kMaxSchemes];
    static int iNumBBQEntries;

public:
    // ---- Members, in declaration order -----------------------------------
    ulong m_dev_blocks;
    ulong m_img_blocks;
    ulong m_die_area_start;
    ulong m_die_image_start;
    ulong m_dev_area_size;
    ulong m_die_area_end;
    ulong m_die_image_end;
    ulong m_pages_per_blk;
    union { ulong m_mainarea_sz_words; ulong m_mainarea_words; };
    ulong m_mainarea_sz_words2;  // the same value again
    union { ulong m_spare_sz_words; ulong m_spare_words; };
    union { ulong m_page_sz_words; ulong m_page_words; };  // main + spare
    ulong m_mainarea_sz_bytes;
    ulong m_spare_sz_bytes;
    ulong m_page_bytes;     // bytes per page (main + spare)
    ulong m_page_sz_bytes;  // the same value again
    ulong m_dev_word_size;  // bytes per word: 1 or 2
    union { ulong m_dev_width; ulong m_bus_width; };  // bits
    union { ulong m_prog_spare; ulong m_program_spare; };
    ulong m_blk_bad_max;
    ulong m_needed_good_blk_start;
    ulong m_needed_good_blk_size;
    union { bool m_bb_initialized; bool m_bbm_initialized; };
    union { FlashProgAPI* m_prog_api_p; FlashProgAPI* m_flashapi_p; };
    union { BadBlkTable* m_bb_list_p[MAX_SOCKET_NUM]; BadBlkTable* m_bad_blk_list_p[MAX_SOCKET_NUM]; };
    union { ulong* m_bb_table_p; ulong* m_bad_blk_table_p; };
    union { ulong m_bb_listed[MAX_SOCKET_NUM]; ulong m_bad_blk_listed[MAX_SOCKET_NUM]; };
    union { ulong m_bb_found[MAX_SOCKET_NUM]; ulong m_bad_blk_found[MAX_SOCKET_NUM]; };
    ulong m_bb_mark_offset;
    union { ulong m_post_count; ulong m_post_info_count; };

private:
    // Entries each list was allocated with (m_blk_bad_max + 1 at the time);
    // 0 while no lists exist. Initialize reallocates when the maximum changed.
    ulong m_bb_list_cap;
};
