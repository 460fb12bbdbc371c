// The owners of host buffers: given back on every way out, a raise passing
// through included; a null answer raises the use's own error and text.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "HostBuffer.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;

// Most tests here read LiveBuffers() at the start and compare with it at the end, so a buffer that
// is leaked or given back twice shows as a changed count.
class HostBufferTest : public BbmFixture {};

// The code and line that a raise through this site must carry; the null-answer test reads them
// back as 553 and 4711.
constexpr errs::Site kSite{errs::kSetting, 4711};

TEST_F(HostBufferTest, GivenBackWhenARaisePassesThrough) {
    const size_t before = host.LiveBuffers();
    auto e = Catch([&] {
        HostBuffer page(&host, 2112);
        HostArray<uint32_t> map;
        map.Allocate(&host, 100, 0xFF, kSite, "Owner", HostBuffer::kTextNoEnoughAllocated);
        // Both owners must hold a buffer at this point. Without this check the final count would
        // also match if nothing had been allocated.
        ASSERT_EQ(host.LiveBuffers(), before + 2);
        host.ExceptionThrow(errs::kInternal, 1, "Owner", "a raise in the middle");
    });
    EXPECT_EQ(e.code, errs::kInternal);
    EXPECT_EQ(host.LiveBuffers(), before);
}

TEST_F(HostBufferTest, NullAnswerRaisesTheUsesText) {
    const char* const texts[] = {HostBuffer::kTextNoEnoughAllocated, HostBuffer::kTextNoEnoughGotten,
                                 HostBuffer::kTextNoEnoughAllocatedCapital, HostBuffer::kTextMallocFailed};
    // The texts are compared letter by letter, because they differ just in capitals, wording and
    // the trailing newline.
    EXPECT_STREQ(texts[0], "No enough memory allocated\n");
    EXPECT_STREQ(texts[1], "NO enough memory gotten\n");
    EXPECT_STREQ(texts[2], "No Enough memory allocated\n");
    EXPECT_STREQ(texts[3], "Malloc is not successful.");
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Makes the next allocation answer null. It is armed again before each owner under test.
        host.FailNthAlloc(1);
        auto e = Catch([&] { HostBuffer b(&host, 64, kSite, "Owner", text); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.line, 4711);
        EXPECT_EQ(e.file, "Owner");
        EXPECT_EQ(e.text, text);
        host.FailNthAlloc(1);
        e = Catch([&] {
            HostArray<uint16_t> a;
            a.Allocate(&host, 8, 0, kSite, "Owner", text);
        });
        EXPECT_EQ(e.text, text);
    }
    // The plain form keeps the null answer for the caller.
    host.FailNthAlloc(1);
    // Without a site and text the constructor does not raise, so the caller has to ask Ok() before
    // using the pointer.
    HostBuffer b(&host, 64);
    EXPECT_FALSE(b.Ok());
    EXPECT_EQ(b.get(), nullptr);
}

TEST_F(HostBufferTest, ArraySizeFillResetAndMove) {
    const size_t before = host.LiveBuffers();
    HostArray<uint32_t> a;
    a.Allocate(&host, 5, 0xAB, kSite, "Owner", HostBuffer::kTextMallocFailed);
    ASSERT_EQ(a.size(), 5u);
    // Five elements of 4 bytes make 20 bytes.
    EXPECT_EQ(host.BufferSize(a.get()), 20u);
    // The fill value is a byte, so 0xAB repeats through each 32-bit element.
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(a[i], 0xABABABABu);
    // Allocating again gives the first buffer back, hence one live buffer and not two. A count of
    // zero still holds a buffer although size() is 0.
    a.Allocate(&host, 0, 0, kSite, "Owner", HostBuffer::kTextMallocFailed);  // room for one
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(host.LiveBuffers(), before + 1);
    a.Reset();
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(host.LiveBuffers(), before);

    // A size beyond 32 bits is the use's error, asked of no host.
    const size_t allocs = host.AllocCount();
    // 0x40000000 elements of 4 bytes are 0x100000000 bytes, which would wrap to 0 in 32 bits. The
    // unchanged allocation count shows the refusal comes before the host is asked.
    auto e = Catch([&] { a.Allocate(&host, 0x40000000u, 0, kSite, "Owner", HostBuffer::kTextNoEnoughGotten); });
    EXPECT_EQ(e.text, HostBuffer::kTextNoEnoughGotten);
    EXPECT_EQ(host.AllocCount(), allocs);

    HostBuffer first(&host, 16);
    uint8_t* p = first.get();
    // A move hands over the same pointer and leaves the source null, so just one owner gives the
    // buffer back.
    HostBuffer second(std::move(first));
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(second.get(), p);
    HostBuffer third(&host, 8);
    third = std::move(second);  // gives third's own buffer back
    EXPECT_EQ(third.get(), p);
    EXPECT_EQ(host.LiveBuffers(), before + 1);
}

TEST_F(HostBufferTest, AdoptedBufferGivenBack) {
    const size_t before = host.LiveBuffers();
    void* raw = host.BufferAlloc(12);
    {
        // Adopt takes over a buffer the host has already handed out; the end of the block gives it
        // back.
        HostBuffer owned = HostBuffer::Adopt(&host, raw);
        EXPECT_EQ(owned.get(), raw);
    }
    EXPECT_EQ(host.LiveBuffers(), before);
}

}  // namespace
