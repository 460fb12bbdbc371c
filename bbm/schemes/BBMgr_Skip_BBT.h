// Skip BBT (0xF7): the skip placement with a table of device blocks in
// place of image block 0.
//
// On-flash layout: logical block i in the i-th good block of each socket,
// logical block 0 (the first good block) holding the socket's block table
// instead of image block 0. The table has K = device blocks - maximum bad
// blocks entries, entry i the device block (low 16 bits, high byte first)
// of logical block i; with e = main bytes / 2 entries per page, page p of
// the table block holds entries p x e .. p x e + e - 1 in its main area.
// Entries from K - L on (L the socket's listed count: logical blocks with
// no good block left) and every spare byte read 0xFF.
// Initialize takes the blocks from "Special partition end block" (default
// the device's block count, low 16 bits) up out of the host's program
// range and puts block 0 in.
#pragma once

#include <cstdint>

#include "BBMgr_Skip.h"
#include "HostBuffer.h"

class BBMgr_Skip_BBT : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgr_Skip_BBT>(params); }

    static constexpr const char* m_spec_func_end = "Special partition end block";
    static constexpr uint32_t kPageSlack = 100;

    void Initialize() override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    void PageDataGet(ulong blk, ulong page, DATA_MODE_E& mode, uchar* ptrs[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_Skip_BBT() override;
    using BBMgr_Skip::BlockNumTranslate;

    ulong TableLength() const { return m_table_len; }
    ushort EndBlock() const { return m_end_blk; }

private:
    void BuildPage(int s, ulong page);

    ushort m_end_blk = 0;
    HostArray<uint8_t> m_table_p[MAX_SOCKET_NUM];
    HostArray<uint8_t> m_page_p[MAX_SOCKET_NUM];
    ulong m_table_len = 0;
};
