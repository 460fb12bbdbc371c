// BBMgr_Skip_Nimbrel ("Skip Nimbrel", 0x10B): the plain skip placement with
// a named partition head in page 0 of image block 0.
//
// On-flash layout: image block b on the b-th good device block of each
// socket (BBMgr_Skip). The job's "QMP Partition n Start/End/Length" (device
// blocks) shape only the program range (as the 16-partition scheme cuts it,
// plus block 0) and the head. Page 0 of image block 0 is built per socket:
//
//   main 0 .. 427   the head, every number little-endian:
//                   0 magic 0xB005F1AD, 4 count 9, then nine 28-byte
//                   entries at 8 + 28j: offset, size, span (bytes, on this
//                   socket's device), a 16-byte NUL-padded name ("boot1",
//                   "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1",
//                   "NimbrelFS"); 260 .. 427 zero
//   main 428 ..     0xFF
//   spare 1, 2      0x85, 0x19
//   spare q x (spare / 4) + 3, q = 0..3: the 13-byte BCH-8 code
//                   (bch::EncodeM13T8Msb512) of main q x (main / 4), 512 bytes
//   other spare     0xFF
//
// With T the socket's skip translation and B = pages per block x main
// bytes: entry 0 offset T(start1) x B, span (T(end1) - T(start1) + 1) x B;
// entry j >= 1 starts where entry j - 1 ends (a = offset / B) and spans
// (T(end j+1) - a + 1) x B; size = length x B. Partitions 1 .. 9 are
// required and must be in use and contiguous; the page must be 2048 main
// bytes with at least 64 spare bytes.
#pragma once

#include "BBMgr_Skip.h"
#include "HostBuffer.h"
#include "PartitionLayout.h"

class BBMgr_Skip_Nimbrel : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_Nimbrel>(params); }

    static constexpr int kPartitions = 16;
    static constexpr int kHeadEntries = 9;
    static constexpr ulong kHeadBytes = 428;
    static constexpr ulong kHeadBufferBytes = 1812;
    static constexpr ulong kHeadMagic = 0xB005F1ADu;
    static constexpr ulong kEntryBytes = 28;
    static constexpr ulong kNameBytes = 16;
    static constexpr ulong kPageSlack = 100;  // the page buffers' room past the page

    void Initialize() override;
    ulong NumBlocksProgGet() override { return SkipBlocksProg(); }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    // The base check; when it passes, the four heads are built again.
    bool BadBlocksReadNotify() override;
    ~BBMgr_Skip_Nimbrel() override;

    // Socket s's head (kHeadBytes), null before Initialize.
    const uint8_t* Head(int s) const { return m_pHead.get() == nullptr ? nullptr : m_pHead.get() + s * kHeadBytes; }
    ulong BlockBytes() const { return m_blocksize; }

private:
    void ReadPartitions();
    void CheckContiguous();
    void GenerateHead();

    partition::PartitionSpec m_parts[kPartitions]{};
    HostArray<uint8_t> m_pPageBuf[MAX_SOCKET_NUM];
    ulong m_blocksize = 0;
    ulong m_PartGap[kPartitions]{};
    HostArray<uint8_t> m_pHead;
};
