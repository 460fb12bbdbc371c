// FuzzHost: a small host for the fuzz targets, fast enough for thousands of
// inputs a second, and the one-socket driver of a scheme that the targets
// share.
//
// The host answers the settings from a fixed list first and then, for a
// name asked the first time, from the input's answer stream (so every
// setting any scheme reads is fuzzed without a list of names):
//   number  (SFValueGet):     tag t; t % 4 = 0 absent, 1 one byte, 2 two
//                             bytes, 3 four bytes (little-endian) follow
//   bytes   (SFByteArrayGet): tag t; t even absent, else a length byte n and
//                             n bytes follow: t % 4 = 1 a text (the host adds
//                             its terminating 0), 3 a byte array as it is
//   image size (item 18):     as a number, given as decimal text
// An exhausted stream answers "absent". A name keeps its first answer. In
// record mode the host encodes the fixed list's answers into such a stream
// instead: the seeds of the corpora come from the tests' settings that way.
//
// Buffers are plain allocations of exactly the size asked, so the sanitizer
// sees every overrun; one left over, a free of a pointer the host did not
// hand out, or an event-log line past 85 characters aborts. Errors raised
// through the host throw HostError, which the targets catch: the system's
// own answer to an input it refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "SchemeRig.h"
#include "platform/FlashProgAPI.h"

namespace sim {
class SparseImage;
}

namespace fuzz {

using Bytes = std::vector<uint8_t>;

struct HostError {
    uint32_t code;
    uint16_t line;
    std::string file, text;
};

[[noreturn]] void Fail(const char* target, const std::string& what);

// The input, read front to back; reads past the end give 0 / nothing.
class Reader {
public:
    Reader(const uint8_t* d, size_t n) : m_d(d), m_n(n) {}
    bool Empty() const { return m_at >= m_n; }
    size_t Left() const { return m_at < m_n ? m_n - m_at : 0; }
    uint8_t U8() { return m_at < m_n ? m_d[m_at++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return U16() | (uint32_t{U16()} << 16); }
    Bytes Take(size_t n);
    Bytes Rest() { return Take(Left()); }

private:
    const uint8_t* m_d;
    size_t m_n;
    size_t m_at = 0;
};

// Appends the stream encodings (for seeds).
void PutNumber(Bytes& out, uint32_t v);
void PutAbsent(Bytes& out);
void PutBytes(Bytes& out, const Bytes& b);

class FuzzHost final : public FlashProgAPI {
public:
    // Back to a fresh host for a device of `blocks` blocks: every block
    // selected, every socket in use, no settings, no stream.
    void Reset(uint32_t blocks);
    void SetStream(Reader* r) { m_stream = r; }
    void SetNumber(const std::string& name, uint32_t v);
    // A number the harness itself gives (the scheme number): always this
    // answer, never taken from the stream nor recorded.
    void Pin(const std::string& name, uint32_t v);
    void SetBytes(const std::string& name, Bytes b);
    void SetText(const std::string& name, const std::string& t);
    void SetImageSize(uint32_t bytes);
    void SetSpareArea(uint32_t v) { m_spareArea = v; }
    void SetSocketsInUse(uint8_t mask) { m_inUse = mask; }
    // The workspace ImageWorkspaceGet hands out from now on (default 64 KiB).
    void SetWorkspaceBytes(uint32_t bytes) { m_workspace.assign(bytes, 0); }
    void SetImage(const sim::SparseImage* image) { m_image = image; }
    // Size of the workspace ImageWorkspaceGet hands out (Reset: 64 KiB).
    void SetWorkspaceBytes(uint32_t bytes) { m_workspaceBytes = bytes; m_workspace.clear(); }
    const sim::SparseImage* Image() const { return m_image; }
    // Only blocks below n selected for both ranges (as a job that selects
    // the first n blocks).
    void SelectFirst(uint32_t n);
    // Record mode: answers come from the fixed list and are encoded into out.
    void Record(Bytes* out) { m_record = out; }
    // The end of an input: aborts when a host buffer is still out, then lets
    // go of everything the input made (so that libFuzzer sees as many frees
    // as allocations and does not look for leaks after every input).
    void EndInput(const char* target);
    size_t LiveBuffers() const { return m_live.size(); }
    uint8_t FailedMask() const { return m_failed; }

    void SupplySet0(uint16_t, int) override {}
    void SupplySet1(uint16_t, int) override {}
    void SupplySet2(uint16_t, int) override {}
    void PinLevelSet(int, int) override {}
    int SysEvtChk() override { return 0; }
    void PinConfigure(int, int, int) override {}
    void Delay(uint32_t) override {}
    void Wait(uint32_t) override {}
    hw::BusAddr DeviceWindowGet() override { return 0; }
    hw::BusAddr GangSktBaseAddrGet() override { return 0; }
    hw::BusAddr AddressWindowGet2() override { return 0; }
    hw::BusAddr AddressWindowGet3() override { return 0; }
    const char* StringItemGet(int index) override;
    uint32_t SpareAreaGet(int item) override { return item == 8 ? m_spareArea : 0; }
    hw::BusAddr SingleSktBaseAddrGet() override { return 0; }
    void PinGroupSet(int) override {}
    int SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t value, uint32_t flag) override;
    bool SocketStateGet(int range, uint32_t block) override;
    void BlockRangeSet(int range, uint32_t block, int in) override;
    void PinDriverRestore(int) override {}
    void* BufferAlloc(uint32_t size) override;
    void BufferFree(void* buffer) override;
    bool SFValueGet(const char* name, uint32_t* value) override;
    bool SFByteArrayGet(const char* name, uint8_t** data) override;
    void Post2EvtLog(const char* line) override;
    bool PinTest(int) override { return false; }
    [[noreturn]] void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) override;
    void DutStateSet(int, int) override {}
    const uint32_t* CurrentOperationGet() override { return &m_op; }
    bool BlockStateGet(uint16_t socket) override;
    uint32_t ImageWorkspaceGet(uint8_t** ws) override;
    uint32_t ImageWorkspaceRead(uint32_t offset, uint8_t** dst, uint32_t len) override;
    void ReadModeSet(int) override {}
    hw::BusAddr RegisterAddrGet(int) override { return 0; }
    int SocketsUpdate(int) override { return 0; }
    void SupplyEnable(int, int) override {}
    void BlockRangeCommit() override;
    int FillModeGet() override { return 0; }
    bool TVXSeekInfoGet(int, TVXSeekRecord*, uint64_t*, uint64_t*) override { return false; }

private:
    struct Answer {
        bool present = false;
        bool isNumber = false;
        uint32_t number = 0;
        Bytes bytes;
    };
    const Answer& Ask(const std::string& name, bool number);

    std::map<std::string, Answer> m_pinned;
    std::map<std::string, Answer> m_fixed;
    std::map<std::string, Answer> m_asked;
    Reader* m_stream = nullptr;
    Bytes* m_record = nullptr;
    std::set<void*> m_live;
    std::vector<uint8_t> m_committed[2], m_staged[2];
    uint32_t m_blocks = 0;
    uint32_t m_spareArea = 0;
    uint8_t m_inUse = 0xF;
    uint8_t m_failed = 0;
    uint32_t m_op = 0;
    std::string m_imageSize;
    bool m_imageSizeAsked = false;
    const sim::SparseImage* m_image = nullptr;
    Bytes m_workspace;
    uint32_t m_workspaceBytes = 1u << 16;
};

// The platform the schemes need (board, kernel, the module's pool and its
// host registration), made once per process; the host is the one every
// scheme sees.
FuzzHost& Platform();
// Per input: the pool empty and the console cleared.
void StartInput();

// One scheme on one socket, as the NAND algorithm drives it, on the rig's
// geometry.
using Geometry = rig::Geometry;

class OneSocket {
public:
    OneSocket(FuzzHost& host, const Geometry& g) : m_host(host), m_g(g) {}
    ~OneSocket();
    // Through the registry: "Bad block handling type" = id.
    BadBlockMgr* Construct(uint32_t id);
    BadBlockMgr* Scheme() const { return m_scheme; }
    // Initialize and the calls after it (as the algorithm's set-up makes them).
    void Initialize();
    // Power-up with socket 0's bad blocks (the others good): the factory
    // table, the special mark descriptor, the reports, the notification.
    // A scheme that stops the host makes it raise, as the algorithm does.
    // scan (may be empty) runs the scheme's own detection between
    // BB_InitialHandleBBMark and BB_GetBadBlockInfo.
    void PowerUp(const std::vector<uint32_t>& bad, const std::function<void(BadBlockMgr&)>& scan = {});
    // The bytes socket s gets for one page (empty: none).
    Bytes PageOf(uint32_t blk, uint32_t page, int s);
    // Page requests of program and verify for blocks [first, first + n) of the
    // scheme's program count, pages [0, pages) and (lastPage) the block's
    // last page; every byte the scheme hands out is read.
    void Pages(uint32_t first, uint32_t n, uint32_t pages, bool lastPage = true);
    // The blocks at both ends of the program range.
    void EndPages(uint32_t n, uint32_t pages);
    void Destroy();
    uint32_t Sink() const { return m_sink; }

private:
    void OnePage(uint32_t blk, uint32_t page);
    ImagePageInfo Window(uint32_t blk, uint32_t page);
    // Reads n bytes the scheme handed out (the sanitizer checks them).
    void Touch(const BadBlockMgr::uchar* p, uint32_t n);
    FuzzHost& m_host;
    Geometry m_g;
    BadBlockMgr::BB_SCHEME_PARAMS m_params{};
    BadBlockMgr* m_scheme = nullptr;
    Bytes m_window;
    uint32_t m_sink = 0;
};

}  // namespace fuzz
