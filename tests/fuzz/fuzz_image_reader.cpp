// Fuzz target for the image-side record reader, called directly: the input
// gives the image bytes, the image size the host holds, the size the
// reader is told, and one request (offset, count, record or value size,
// main-area only, pair exchange, 0xFF past the end). Every request must
// end in the reader's own error through the host or with the records read;
// a read outside a buffer aborts under the sanitizers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "BBMgr_Skip.h"
#include "ImageRecords.h"
#include "LM_Phapi.h"
#include "SchemeRig.h"
#include "SimBoard.h"
#include "SimHost.h"
#include "SimOse.h"
#include "Violations.h"
#include "platform/Endian.h"

namespace {

struct Rec {
    uint32_t a = 0, b = 0, c = 0;
};
constexpr imgrec::Field<Rec> kFields[] = {{&Rec::a, 0, 1}, {&Rec::b, 1, 4}, {&Rec::c, 5, 2, imgrec::Order::kBig}};
constexpr size_t kHeader = 16;
constexpr uint32_t kPage = 40, kMain = 32, kPages = 4, kBlocks = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    static sim::SimHost host;
    sim::SimOse::Reset();
    sim::ResetCore();
    host.Reset();
    LM_Phapi::ResetGlobalState();
    sim::Violations::Clear();
    theLM_Phapi.LMRegisterAPI(&host);

    const uint32_t imageBytes = kPage * kPages * kBlocks;
    host.Image().SetGeometry(kPage, kPages, kBlocks);
    std::vector<uint8_t> image(imageBytes, 0xFF);
    std::memcpy(image.data(), data + kHeader, std::min<size_t>(size - kHeader, imageBytes));
    host.Image().SetBytes(0, image);
    host.Image().SetImageSize(hw::load_le16(data + 12) % (imageBytes + 64));

    rig::Geometry g;
    g.devBlocks = g.imgBlocks = kBlocks;
    g.pagesPerBlk = kPages;
    g.blkBadMax = 2;
    g.mainWords = kMain / 2;
    g.spareWords = (kPage - kMain) / 2;
    BadBlockMgr::BB_SCHEME_PARAMS params = g.Params(&host);
    BadBlockMgr* owner = BadBlockMgr::Build<BBMgr_Skip>(&params);

    const uint64_t offset = hw::load_le32(data) % (2ull * imageBytes);
    const uint32_t count = hw::load_le16(data + 4);
    const uint32_t unit = data[6];
    const uint8_t flags = data[7];
    const imgrec::ImageReader::Options o{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0};
    const uint64_t told = hw::load_le16(data + 8) % (2ull * imageBytes);
    const imgrec::Failure tooLarge{{553, 1}, "too large"};
    imgrec::ImageReader r(*owner, host, "fuzz", told, kPage, kMain);
    try {
        switch ((flags >> 3) & 3) {
            case 0: {
                std::vector<Rec> out(count);
                r.Records(offset, count, unit, kFields, out.data(), o, tooLarge);
                break;
            }
            case 1: {
                std::vector<uint32_t> out(count);
                r.Values(offset, count, static_cast<uint8_t>(unit % 6), imgrec::Order::kLittle, out.data(), o, tooLarge);
                break;
            }
            case 2: {
                std::vector<uint8_t> out(count);
                r.Read(offset, out.empty() ? nullptr : out.data(), count, o);
                break;
            }
            default: {
                std::vector<uint8_t> out(kPage);
                r.ReadPage(offset, out.data());
                break;
            }
        }
    } catch (const sim::HostError&) {
        // The reader's own answer to a request it refuses.
    }
    owner->DeleteObj();
    sim::SimOse::Reset();
    return 0;
}
