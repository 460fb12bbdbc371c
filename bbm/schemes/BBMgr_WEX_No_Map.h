// The WEX no-map schemes: the image in a boot area at the start of the
// device whose size depends on the page geometry alone; nothing is written
// to record where a bad block's data went, the target finds it by the same
// rule.
//
// On-flash layout (X area blocks, Y of them the reserve at its top):
//   main words  pages/block   X     Y
//      512          32       1024   32
//     2048          64        512   32
//     4096          64        256   16
// Blocks 0 .. X - Y - 1 hold image blocks 0 .. X - Y - 1 in place; the k-th
// listed bad block of that part (k counted in the socket's ascending list)
// goes to X - 1 - k, moved down by one for every listed block below X at or
// above the candidate, taken from the list's end down. The reserve blocks
// and the blocks from X on hold nothing and leave the host's program
// range. Every page is image data.
//
// BBMgrWEX_No_Map (0x7F) fails a socket with more than Y listed bad blocks;
// BBMgrWEX_No_Map_Config (0xA9) one with more listed bad blocks below X
// than "# of Allowable Bad Blocks in Boot Area" (default Y). A socket that
// its count fails keeps the identity map; a replacement that would fall
// below the reserve stops the job (error 40).
#pragma once

#include <memory>

#include "BadBlockMgr.h"

namespace wexnomap {

struct Row {
    BadBlockMgr::ulong mainWords;
    BadBlockMgr::ulong pagesPerBlk;
    BadBlockMgr::ulong areaBlocks;     // X
    BadBlockMgr::ulong reserveBlocks;  // Y
};
inline constexpr Row kRows[] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};

// What both schemes do, the configurable count apart.
class BootArea {
public:
    // The geometry's row (error 40 "Device with these parameters is not
    // found in table" through owner when none) and the four maps, each the
    // identity.
    BootArea(BadBlockMgr& owner, bool configurable, const char* file);

    // After the base Initialize: the allowed count (configurable), the
    // blocks from X - Y on out of the program range (not committed), the
    // capacity check.
    void Initialize();
    BadBlockMgr::ulong ProgBlocks() const;  // min(image, X - Y)
    // The count check and the maps of every socket; true when a socket
    // failed here and the host answered 0.
    bool Check();
    void Translate(BadBlockMgr::ulong logBlk, BadBlockMgr::ulong phys[4]) const;

    BadBlockMgr::ulong Area() const { return m_x; }
    BadBlockMgr::ulong Reserve() const { return m_y; }
    BadBlockMgr::ulong Allowed() const { return m_allowed; }

    static constexpr const char kAllowedSetting[] = "# of Allowable Bad Blocks in Boot Area";

private:
    void BuildMap(int s);

    BadBlockMgr& m_owner;
    bool m_configurable;
    const char* m_file;
    BadBlockMgr::ulong m_x = 0;
    BadBlockMgr::ulong m_y = 0;
    BadBlockMgr::ulong m_allowed = 0;
    std::unique_ptr<BadBlockMgr::ulong[]> m_maps[BadBlockMgr::MAX_SOCKET_NUM];
};

}  // namespace wexnomap

class BBMgrWEX_No_Map : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgrWEX_No_Map>(params); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;
    ~BBMgrWEX_No_Map() override;

    const wexnomap::BootArea& Boot() const { return m_area; }

private:
    wexnomap::BootArea m_area{*this, false, "BBMgr_WEX_No_Map"};
};

class BBMgrWEX_No_Map_Config : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return Build<BBMgrWEX_No_Map_Config>(params); }

    void Initialize() override;
    void BlockNumTranslate(ulong logBlk, ulong phys[4]) override;
    ulong NumBlocksProgGet() override;
    ulong NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;
    ~BBMgrWEX_No_Map_Config() override;

    const wexnomap::BootArea& Boot() const { return m_area; }

private:
    wexnomap::BootArea m_area{*this, true, "BBMgr_WEX_No_Map_Config"};
};
