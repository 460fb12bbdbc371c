// BBMgrDatalight_v33_BCM5892 ("FlashFX Pro 3.3 with BCM5892", 0xD0): the
// FlashFX Pro 3.3 layout (BBMgr_Datalight_v33.h) with what a BCM5892 target
// reads in the spare area of the header pages.
//
// Spare area of a header page, in target order (S = main bytes / 512
// sectors; the other bytes are the image's own):
//   512-byte page:  0-3 marker 42 64 D9 12, 4 status 0x0F
//   2048-byte page: 2-5 marker 42 64 D9 12, 1 status 0x0F
//   "ECC store from" (default 32, or 8 on 512-byte pages) + 3k: sector k's
//   NANDCalcSwEcc, complemented, low byte first
//   then 2 bytes of marker code: NANDCalcSwEcc over spare bytes 0 .. L - 1
//   (L = 8 or 32, after the marker is written) padded with 0xFF to 512
//   bytes; t = its complemented bytes: t0, then t1 >> 4 | (t2 & 0x0F) << 4
// Other page sizes are refused on the first header page.
#include <cstdio>
#include <cstring>

#include "BBMgr_Datalight_v33.h"
#include "NandSwEcc.h"
#include "SchemeList.h"

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "..\\BBMgr_Datalight_v33_BCM5892";
constexpr const char kEccStoreOption[] = "ECC store from";

constexpr BadBlockMgr::ErrorSite kErrPageSize{errs::kSetting, 118};

constexpr BadBlockMgr::uchar kMarker[4] = {0x42, 0x64, 0xD9, 0x12};
constexpr BadBlockMgr::uchar kStatus = 0x0F;
constexpr BadBlockMgr::ulong kMarkerCodeBytes = 2;

}  // namespace

class BBMgrDatalight_v33_BCM5892 final : public BBMgrDatalight_v33 {
public:
    template <class... Args>
    explicit BBMgrDatalight_v33_BCM5892(Args&&... args) : BBMgrDatalight_v33(std::forward<Args>(args)...) {
        dbgprintf("BBMgrDatalight_v33_BCM5892 construct\n");
    }
    ~BBMgrDatalight_v33_BCM5892() override { dbgprintf("BBMgrDatalight_v33_BCM5892 Destruct()\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgrDatalight_v33_BCM5892>(p); }

    void Initialize() override {
        dbgprintf("BBMgrDatalight_v33_BCM5892 Initialize()\n");
        BBMgrDatalight_v33::Initialize();
        m_ecc_pos = m_mainarea_sz_bytes == 512 ? 8 : 32;
        // The sector codes and the 2-byte marker code after them must fit
        // the spare area.
        const int64_t max = int64_t{m_spare_sz_bytes} - 3 * int64_t{Sectors()} - int64_t{kMarkerCodeBytes};
        ulong v = 0;
        if (m_prog_api_p->SFValueGet(kEccStoreOption, &v)) {
            if (int64_t{v} <= max) {
                m_ecc_pos = static_cast<ushort>(v);
            } else {
                char text[kEvtLogLineMax + 1];
                std::snprintf(text, sizeof text, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                              static_cast<int>(v), static_cast<int>(max));
                PostLine(text);
            }
        }
        char text[kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "ECC result store from #%d byte of spare area, 0 based.\n",
                      static_cast<int>(m_ecc_pos));
        m_prog_api_p->Post2EvtLog(text);
    }

    ushort m_ecc_pos = 0;

protected:
    void HeaderPageDone(int /*s*/, uchar* page) override {
        TargetOrder(page);
        ulong markerAt = 0, statusAt = 0, covered = 0;
        if (m_mainarea_sz_bytes == 512) {
            markerAt = 0, statusAt = 4, covered = 8;
        } else if (m_mainarea_sz_bytes == 2048) {
            markerAt = 2, statusAt = 1, covered = 32;
        } else {
            Raise(kErrPageSize, kFile, "Page size note supported yet!\n");
        }
        for (ulong i = 0; i < sizeof kMarker; ++i) PutSpare(page, markerAt + i, kMarker[i]);
        PutSpare(page, statusAt, kStatus);
        const ulong n = Sectors();
        for (ulong k = 0; k < n; ++k) {
            uchar code[3];
            NANDSwEccStore(page + k * 512, code);
            for (ulong b = 0; b < 3; ++b) PutSpare(page, m_ecc_pos + 3 * k + b, code[b]);
        }
        uchar block[512];
        std::memset(block, 0xFF, sizeof block);
        std::memcpy(block, page + m_mainarea_sz_bytes, std::min<ulong>(covered, m_spare_sz_bytes));
        const ulong e = NANDCalcSwEcc(block, sizeof block);
        const uchar t0 = static_cast<uchar>(~e), t1 = static_cast<uchar>(~(e >> 8)), t2 = static_cast<uchar>(~(e >> 16));
        PutSpare(page, m_ecc_pos + 3 * n, t0);
        PutSpare(page, m_ecc_pos + 3 * n + 1, static_cast<uchar>(t1 >> 4 | (t2 & 0x0F) << 4));
        TargetOrder(page);
    }

private:
    ulong Sectors() const { return m_mainarea_sz_bytes / 512; }
};

BadBlockMgr* schemes::ConstructDatalightV33Bcm5892(BadBlockMgr::BB_SCHEME_PARAMS* p) {
    return BBMgrDatalight_v33_BCM5892::Construct(p);
}
