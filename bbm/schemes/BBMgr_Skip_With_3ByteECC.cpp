// "Skip With 3 ByteECC" (0x116): a second registration of the plain skip
// placement under its own number and name.
//
// On-flash layout: as BBMgr_Skip: image block b on the b-th good device
// block of each socket, every page image data (the image carries its own
// spare bytes), nothing else written.
#include "BBMgr_Skip.h"

namespace {

constexpr BadBlockMgr::BBSchemeEntry kScheme{"Skip With 3 ByteECC", 0x116, "BBMgr_Skip_With_3ByteECC",
                                             &BBMgr_Skip::Construct};
[[maybe_unused]] const int kRegistered = BadBlockMgr::AddBBScheme(&BadBlockMgr::QueryBBScheme<kScheme>);

}  // namespace
