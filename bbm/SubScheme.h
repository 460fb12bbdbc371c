// Building a registered scheme inside another (a composite scheme that
// forwards block ranges to schemes it builds by their unique numbers).
#pragma once

#include <cstdio>

#include "BadBlockMgr.h"

namespace subscheme {

// The errors the builder raises through the owner: the number is not
// registered ("Unsupported " and " ID=0x%2X"), or the registry cannot name
// or build the scheme ("Error, BBM not contructed").
struct Sites {
    errs::Site unsupported;
    errs::Site notBuilt;
};

// Builds scheme `id` from params through the registry, logging its display
// name; never returns null.
inline BadBlockMgr* Build(const BadBlockMgr& owner, BadBlockMgr::BB_SCHEME_PARAMS* params, unsigned id,
                          const Sites& sites, const char* file) {
    BadBlockMgr::BBQueryFn query = nullptr;
    if (!BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(id), &query)) {
        char text[BadBlockMgr::kEvtLogLineMax + 1];
        std::snprintf(text, sizeof text, "%s ID=0x%2X", "Unsupported ", id);
        owner.Raise(sites.unsupported, file, text);
    }
    const char* name = nullptr;
    if (!BadBlockMgr::BBSchemeGetName(query, &name) || name == nullptr)
        owner.Raise(sites.notBuilt, file, "Error, BBM not contructed");
    char line[BadBlockMgr::kEvtLogLineMax + 1];
    std::snprintf(line, sizeof line, "Bad blocking scheme = %s", name);
    owner.m_prog_api_p->Post2EvtLog(line);
    BadBlockMgr* built = nullptr;
    if (!BadBlockMgr::BBSchemeContruct(query, params, &built) || built == nullptr)
        owner.Raise(sites.notBuilt, file, "Error, BBM not contructed");
    return built;
}

// The construction record of the owner itself (its device, image, limits
// and host), for a scheme built over the same device.
inline BadBlockMgr::BB_SCHEME_PARAMS OwnRecord(const BadBlockMgr& m) {
    BadBlockMgr::BB_SCHEME_PARAMS p;
    p.dev_blocks = m.m_dev_blocks;
    p.img_blocks = m.m_img_blocks;
    p.pages_per_blk = m.m_pages_per_blk;
    p.blk_bad_max = m.m_blk_bad_max;
    p.main_words = m.m_mainarea_words;
    p.spare_words = m.m_spare_words;
    p.prog_api_p = m.m_prog_api_p;
    p.dev_width = static_cast<BadBlockMgr::uchar>(m.m_dev_width);
    p.die_area_start = m.m_die_area_start;
    p.die_image_start = m.m_die_image_start;
    p.die_area_end = m.m_die_area_end;
    p.die_image_end = m.m_die_image_end;
    p.dev_area_size = m.m_dev_area_size;
    return p;
}

}  // namespace subscheme
