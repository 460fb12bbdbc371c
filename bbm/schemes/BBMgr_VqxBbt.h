// The VQX bad-block-table skip schemes: 0xE3 BBMgr_VQX_BBT (the data by the
// skip) and 0xF4 BBMgr_VQX_BBT_MPF (the data partition by partition), one
// implementation with two placement rules.
//
// On-flash layout (8-bit devices of 2048 + 64-byte pages, at most 8192
// blocks), per socket:
//   - the primary table copy in the highest good block (image block N - 1)
//     and the mirror in the next good block below it (image block N - 2):
//     page 0 a header, page 1 the table; pages 2 and up image data;
//   - header page: "BBT" at 0, the copy index (0 primary, 1 mirror) at 8,
//     0x02 at 13, the socket's listed bad-block count at 16 (32 bits,
//     little-endian), the other bytes up to 30 0x00, the rest 0xFF;
//   - table page: two bits per block from byte 0 (mtdbbt::Pair: 11 good,
//     00 bad), the rest 0xFF;
//   - every page: at spare byte 2m (m = 0..7) the 16-bit code
//     hamming::Vqx16 of main bytes 256m .. 256m + 255, low byte first;
//     spare bytes 16 .. 63 0xFF.
// Data: 0xE3 puts image blocks 0 .. N - max - 3 on each socket's first good
// blocks (the skip); the blocks up to N - 3 are not programmed, so data
// never reach the two highest good blocks. 0xF4 walks each of the 16
// "QMP Partition n" spans (start .. end, `length` blocks programmed) past
// its own bad blocks; blocks outside the partitions' data are not
// programmed, and no partition may reach the last two blocks.
// The four socket copies live in the host's image workspace (4 pages of
// 2112 bytes each, socket k from 4 x 2112 x k).
#pragma once

#include <cstdint>
#include <utility>

#include "BBMgr_Skip.h"
#include "PartitionLayout.h"

class BBMgr_VqxBbt : public BBMgr_Skip {
public:
    static constexpr ulong kMainBytes = 2048;
    static constexpr ulong kSpareBytes = 64;
    static constexpr ulong kCopyPageBytes = kMainBytes + kSpareBytes;  // 2112, whatever the page
    static constexpr ulong kCopyPages = 4;  // primary header, primary table, mirror header, mirror table
    static constexpr ulong kCopyBytes = kCopyPages * kCopyPageBytes;
    static constexpr ulong kWorkspaceBytes = MAX_SOCKET_NUM * kCopyBytes;  // 33792
    static constexpr ulong kMaxBlocks = 4 * kMainBytes;                    // the table fills one page
    static constexpr ulong kMarkOffset = 48;
    static constexpr ulong kCodes = kMainBytes / 256;
    static constexpr ulong kHeaderZeroBytes = 31;
    static constexpr ulong kCountAt = 16;
    static constexpr ulong kCopyIndexAt = 8;
    static constexpr ulong kVersionAt = 13;
    static constexpr uchar kVersion = 0x02;

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    // The image covers the device.
    ulong NumBlocksProgGet() override { return m_dev_blocks; }
    ulong NumBlocksReadGet() override { return m_dev_blocks; }
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    // No buffer for a block that an active socket has no device block for.
    void PageDataGetRead(ulong blk, ulong page, uchar*& p, ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;

    // Socket s's copy (kCopyBytes), null before Initialize.
    const uchar* Copy(int s) const { return m_ws == nullptr ? nullptr : m_ws + kCopyBytes * s; }
    const partition::BlockMaps& Maps() const { return m_maps; }

protected:
    // The geometry check (553 "Not supported NAND GEOMETRY ") and the mark
    // offset; file is the leaf's source file name.
    template <class... Args>
    explicit BBMgr_VqxBbt(const char* file, Args&&... args) : BBMgr_Skip(std::forward<Args>(args)...), m_file(file) {
        CheckGeometry();
    }

    // The placement rule's parts.
    virtual void ReadSettings() {}
    // The data blocks into the host's program range (no commit).
    virtual void PlanDataRange() = 0;
    // Socket s's data map from its sorted bad blocks; failed is set when
    // the socket failed for its data; true when a failure call was
    // answered 0.
    virtual bool MapData(int s, const ulong* bad, ulong n, bool& failed) = 0;
    // True for a logical block that the rule programs with image data.
    virtual bool IsDataBlock(ulong logBlk) const = 0;

    const char* m_file;
    partition::BlockMaps m_maps;

private:
    void CheckGeometry();
    uchar* CopyPage(int s, ulong page) { return m_ws + kCopyBytes * s + kCopyPageBytes * page; }
    void ResetCopies();
    void FillCopy(int s);
    bool CheckTableBlocks(int s);

    uchar* m_ws = nullptr;
};

class BBMgr_VQX_BBT : public BBMgr_VqxBbt {
public:
    template <class... Args>
    explicit BBMgr_VQX_BBT(Args&&... args) : BBMgr_VqxBbt(kFile, std::forward<Args>(args)...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_VQX_BBT>(params); }
    ~BBMgr_VQX_BBT() override;

    static constexpr const char kFile[] = "BBMgr_Skip_VQX_BBT";

protected:
    void PlanDataRange() override;
    bool MapData(int s, const ulong* bad, ulong n, bool& failed) override;
    bool IsDataBlock(ulong logBlk) const override;

private:
    // Logical blocks below this one are programmed: N - max - 2.
    ulong DataBlocks() const;
};

class BBMgr_VQX_BBT_MPF : public BBMgr_VqxBbt {
public:
    template <class... Args>
    explicit BBMgr_VQX_BBT_MPF(Args&&... args) : BBMgr_VqxBbt(kFile, std::forward<Args>(args)...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_VQX_BBT_MPF>(params); }
    ~BBMgr_VQX_BBT_MPF() override;

    static constexpr const char kFile[] = "BBMgr_Skip_VQX_BBT_MPF";
    static constexpr int kPartitions = 16;

    const partition::PartitionSpec& Partition(int n) const { return m_parts[n]; }
    ulong Attribute(int n) const { return m_attr[n]; }

protected:
    void ReadSettings() override;
    void PlanDataRange() override;
    bool MapData(int s, const ulong* bad, ulong n, bool& failed) override;
    bool IsDataBlock(ulong logBlk) const override;

private:
    partition::PartitionSpec m_parts[kPartitions];
    ulong m_attr[kPartitions] = {};
};
