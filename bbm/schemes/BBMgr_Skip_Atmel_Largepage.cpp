// "Skip with Atmel BBM Largepage" (0xB5): a second registration of the plain
// skip placement under its own number and name.
//
// On-flash layout: as BBMgr_Skip: image block b on the b-th good device
// block of each socket, every page image data, nothing else written.
#include "BBMgr_Skip.h"

namespace {

constexpr BadBlockMgr::BBSchemeEntry kScheme{"Skip with Atmel BBM Largepage", 0xB5, "BBMgr_Skip_Atmel_Largepage",
                                             &BBMgr_Skip::Construct};
[[maybe_unused]] const int kRegistered = BadBlockMgr::AddBBScheme(&BadBlockMgr::QueryBBScheme<kScheme>);

}  // namespace
