// BBMgr_Skip_with_Check_image_ECC ("Skip with Check image ECC", 0xFE): the
// skip placement with image block 0 fixed in device block 0.
//
// On-flash layout: image block 0 in device block 0 on every socket, also
// where that block is factory-bad (the target reads it with its own ECC);
// image block b > 0 on the b-th good block counted from block 0, a bad
// block 0 counted like any other (with block 0 bad, image block 1 is in
// device block 2).
#include "BBMgr_SkipVariants.h"

#include <cstdio>

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_Skip_with_Check_image_ECC";

constexpr BadBlockMgr::ErrorSite kErrPastDevice{errs::kOutOfRange, 100};

// A socket failed for its bad blocks: operation 6, value 0, flag 1.
constexpr uint32_t kFailFlag = 1;

}  // namespace

void BBMgr_Skip_with_Check_image_ECC::BlockNumTranslate(ulong logBlk, ulong phys[4], ulong areaStart) {
    if (logBlk == 0) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = 0;
        return;
    }
    SkipTranslateAll(logBlk, phys, areaStart, kErrPastDevice, kFile);
}

bool BBMgr_Skip_with_Check_image_ECC::BadBlocksReadNotify() {
    bool stop = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int label = static_cast<int>(SktLabel(s));
        char text[100];
        text[0] = '\0';
        const ulong n = m_bb_listed[s];
        if (n > m_blk_bad_max) {
            std::snprintf(text, sizeof text, "To many bad blocks on Skt%d, need:%d blocks", label,
                          static_cast<int>(n + 1));
            m_bb_listed[s] = m_blk_bad_max;
        } else {
            for (ulong i = 0; i < n && i < ListCapacity(); ++i) {
                const ulong blk = m_bb_list_p[s][i].blk_num;
                if (blk != 0 && blk >= m_needed_good_blk_start && blk - m_needed_good_blk_start < m_needed_good_blk_size) {
                    std::snprintf(text, sizeof text, "Bad block in Required good block area on Skt%d", label);
                    break;
                }
            }
        }
        if (text[0] == '\0') continue;
        if (FailSockets(1u << s, kFailFlag, text)) stop = true;
    }
    return stop;
}

BBMgr_Skip_with_Check_image_ECC::~BBMgr_Skip_with_Check_image_ECC() {
    dbgprintf("BBMgr_Skip_with_Check_image_ECC: dtor\n");
}
