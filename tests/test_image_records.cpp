// Image-side records: field tables, and the reads that fetch records from
// the host's image or workspace with every size checked first.
#include <gtest/gtest.h>

#include <vector>

#include "BBMgr_Skip.h"
#include "ImageRecords.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;
using rig::Geometry;
using Bytes = std::vector<uint8_t>;
using imgrec::ImageReader;

struct Rec {
    uint32_t a = 0, b = 0, c = 0, d = 0;
};
constexpr imgrec::Field<Rec> kRecFields[] = {
    {&Rec::a, 0, 1}, {&Rec::b, 1, 3}, {&Rec::c, 4, 2, imgrec::Order::kBig}, {&Rec::d, 6, 4}};
static_assert(imgrec::RecordBytes(kRecFields) == 10);

TEST(ImageFields, WidthsAndOrders) {
    const uint8_t raw[10] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA};
    const Rec r = imgrec::Parse(raw, kRecFields);
    EXPECT_EQ(r.a, 0x11u);
    EXPECT_EQ(r.b, 0x443322u);
    EXPECT_EQ(r.c, 0x5566u);
    EXPECT_EQ(r.d, 0xAA998877u);
}

// 16-bit device, pages of 32 main + 8 spare bytes, 4 pages per block, an
// image of 10 blocks: 1600 bytes, byte i of the image is (i * 7 + 3) & 0xFF.
class ImageReads : public BbmFixture {
protected:
    static Geometry G() {
        Geometry g;
        g.devBlocks = 12;
        g.imgBlocks = 10;
        g.pagesPerBlk = 4;
        g.blkBadMax = 2;
        g.mainWords = 16;
        g.spareWords = 4;
        g.width = 16;
        return g;
    }
    static uint8_t At(uint64_t i) { return static_cast<uint8_t>(i * 7 + 3); }
    void SetUp() override {
        BbmFixture::SetUp();
        const Geometry g = G();
        host.Image().SetGeometry(g.PageBytes(), g.pagesPerBlk, g.imgBlocks);
        Bytes all(kImage);
        for (uint32_t i = 0; i < kImage; ++i) all[i] = At(i);
        host.Image().SetBytes(0, all);
        s = Make<BBMgr_Skip>(g);
        s->Initialize();
    }
    void TearDown() override {
        if (s != nullptr) s->DeleteObj();
        BbmFixture::TearDown();
    }
    ImageReader Reader() { return ImageReader(*s, host, "ImageReadsTest", kImage, 40, 32); }
    // Main-area bytes of the image from offset on (the reference of a
    // main-only read), optionally pair-exchanged in the stream.
    static Bytes MainStream(uint64_t offset, uint32_t n, bool swap) {
        std::vector<uint64_t> pos;
        for (uint64_t p = offset - (swap ? offset % 2 : 0); pos.size() < n + 2; ++p)
            if (p % 40 < 32) pos.push_back(p);
        Bytes out;
        const uint32_t lead = swap ? static_cast<uint32_t>(offset % 2) : 0;
        for (uint32_t k = lead; k < n + lead; ++k) out.push_back(At(pos[swap ? (k ^ 1u) : k]));
        return out;
    }

    static constexpr uint32_t kImage = 1600;
    BBMgr_Skip* s = nullptr;
};

// Records that cross page ends, at even and odd offsets, read in the
// device's byte order, match the image's main-area stream.
TEST_F(ImageReads, RecordsAcrossPagesInDeviceOrder) {
    for (uint64_t offset : {0u, 5u, 26u, 27u, 120u}) {
        for (bool swap : {false, true}) {
            Rec got[7];
            Reader().Records(offset, 7, 10, kRecFields, got, {true, swap, false}, {{553, 1}, "too large"});
            const Bytes want = MainStream(offset, 70, swap);
            for (uint32_t j = 0; j < 7; ++j) {
                const Rec r = imgrec::Parse(want.data() + 10 * j, kRecFields);
                EXPECT_EQ(got[j].a, r.a) << offset << " " << swap << " " << j;
                EXPECT_EQ(got[j].d, r.d) << offset << " " << swap << " " << j;
            }
            uint32_t vals[30];
            Reader().Values(offset, 30, 3, imgrec::Order::kBig, vals, {true, swap, false}, {{553, 1}, "too large"});
            const Bytes stream = MainStream(offset, 90, swap);
            for (uint32_t j = 0; j < 30; ++j)
                EXPECT_EQ(vals[j], imgrec::Load(stream.data() + 3 * j, 3, imgrec::Order::kBig)) << offset << " " << j;
            Bytes raw(13);
            Reader().Read(offset, raw.data(), 13, {true, swap, false});
            EXPECT_EQ(raw, MainStream(offset, 13, swap)) << offset << " " << swap;
        }
    }
}

// A record array beyond the image is refused before anything is read; a
// count too large for 32 bits as well.
TEST_F(ImageReads, ArrayBeyondTheImageIsRefusedUnread) {
    const imgrec::Failure tooLarge{{553, 620}, "IM File Error: table offset.\n"};
    struct Case {
        uint64_t offset;
        uint32_t count, bytes;
    } cases[] = {{1590, 1, 10}, {1600, 1, 10}, {1000, 0x7FFFFFFF, 10}, {0, 1, 9}, {0, 1, 65}, {1550, 10, 10}};
    for (const Case& c : cases) {
        std::vector<Rec> out(2);
        const size_t reads = host.WorkspaceReads();
        const auto e = Catch([&] {
            Reader().Records(c.offset, c.count, c.bytes, kRecFields, out.data(), {true, false, false}, tooLarge);
        });
        EXPECT_EQ(e.code, 553u) << c.offset << "+" << c.count;
        EXPECT_EQ(e.line, 620u);
        EXPECT_EQ(e.text, tooLarge.text);
        EXPECT_EQ(host.WorkspaceReads(), reads);
    }
}

// The host answers short: 553 "ImageBufGet Failed", unless the format reads
// 0xFF past the image's end (a whole page by image offset).
TEST_F(ImageReads, ShortReadAndBytesPastTheEnd) {
    host.Image().SetImageSize(1590);
    uint8_t buf[40];
    auto e = Catch([&] { Reader().Read(1580, buf, 20, {}); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, "ImageBufGet Failed");
    Bytes page(40, 0);
    Reader().ReadPage(1560, page.data());
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(page[i], i < 30 ? At(1560 + i) : 0xFF) << i;
    Reader().ReadPage(4000, page.data());
    EXPECT_EQ(page, Bytes(40, 0xFF));
    // Nothing asked, no buffer, or an offset past the image: the use's own error.
    ImageReader r = Reader();
    r.SetBadRequest({{553, 300}, "Invalid parameter.\n"});
    for (auto f : {std::function<void()>([&] { r.Read(1600, buf, 4, {}); }),
                   std::function<void()>([&] { r.Read(0, nullptr, 4, {}); }),
                   std::function<void()>([&] { r.Read(0, buf, 0, {}); })}) {
        e = Catch(f);
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, "Invalid parameter.\n");
    }
}

TEST_F(ImageReads, WorkspaceTooSmallIs545) {
    host.SetWorkspaceBytes(0x4000);
    EXPECT_NE(imgrec::Workspace(*s, host, "ImageReadsTest", 0x4000), nullptr);
    const auto e = Catch([&] { imgrec::Workspace(*s, host, "ImageReadsTest", 0x4200); });
    EXPECT_EQ(e.code, 545u);
    EXPECT_EQ(e.text, "Work Space not large enough, check Database !!!");
}

}  // namespace
