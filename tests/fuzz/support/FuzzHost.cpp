// FuzzHost and the one-socket driver (see FuzzHost.h).
#include "FuzzHost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sanitizer/asan_interface.h>

#include "LM_Phapi.h"
#include "SimBoard.h"
#include "SimHost.h"
#include "SimOse.h"
#include "SparseImage.h"

namespace fuzz {

// Ends the process instead of throwing, so no target can catch it as it catches HostError.
// libFuzzer reports the abort as a crash and keeps the input that led to it.
void Fail(const char* target, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", target, what.c_str());
    std::abort();
}

// Cuts n to what is left, so the result may be shorter than asked or empty, and callers must go by
// its size. With 3 bytes left, Take(240) gives those 3 and leaves the reader empty.
Bytes Reader::Take(size_t n) {
    if (n > Left()) n = Left();
    Bytes out(m_d + m_at, m_d + m_at + n);
    m_at += n;
    return out;
}

// Picks the shortest form that holds v, with tags that Ask decodes to the same number: 0x1234
// becomes 2, 0x34, 0x12. Zero is written as 1, 0, because a present zero differs from an absent
// setting.
void PutNumber(Bytes& out, uint32_t v) {
    if (v <= 0xFF) {
        out.push_back(1);
        out.push_back(static_cast<uint8_t>(v));
    } else if (v <= 0xFFFF) {
        out.push_back(2);
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    } else {
        out.push_back(3);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void PutAbsent(Bytes& out) { out.push_back(0); }

// The length is a single byte, so anything past 255 bytes is cut. Tag 3 makes Ask take the bytes
// as they are; tag 1 would add a second 0 to a text that SetText has already ended.
void PutBytes(Bytes& out, const Bytes& b) {
    out.push_back(3);
    const size_t n = b.size() < 255 ? b.size() : 255;
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

// ---- Host ----------------------------------------------------------------

void FuzzHost::Reset(uint32_t blocks) {
    // Settings, pins, stream, image, selection and socket mask all go here, so whatever a target
    // sets must come after Reset. m_live stays untouched: leftover buffers are for EndInput to
    // report.
    m_pinned.clear();
    m_fixed.clear();
    m_asked.clear();
    m_stream = nullptr;
    m_record = nullptr;
    m_blocks = blocks;
    for (int r = 0; r < 2; ++r) {
        m_committed[r].assign(blocks, 1);
        m_staged[r].assign(blocks, 1);
    }
    m_spareArea = 0;
    m_inUse = 0xF;
    m_failed = 0;
    m_imageSize.clear();
    m_imageSizeAsked = false;
    m_image = nullptr;
    if (m_workspaceBytes != (1u << 16)) {
        m_workspaceBytes = 1u << 16;
        m_workspace.clear();
    }
}

void FuzzHost::SetNumber(const std::string& name, uint32_t v) {
    Answer& a = m_fixed[name];
    // Starts from an empty Answer so that bytes from an earlier SetBytes under the same name do
    // not linger.
    a = Answer{};
    a.present = a.isNumber = true;
    a.number = v;
}

void FuzzHost::Pin(const std::string& name, uint32_t v) {
    Answer& a = m_pinned[name];
    a = Answer{};
    a.present = a.isNumber = true;
    a.number = v;
}

void FuzzHost::SetBytes(const std::string& name, Bytes b) {
    Answer& a = m_fixed[name];
    a = Answer{};
    a.present = true;
    a.bytes = std::move(b);
}

void FuzzHost::SetText(const std::string& name, const std::string& t) {
    Bytes b(t.begin(), t.end());
    b.push_back(0);
    SetBytes(name, std::move(b));
}

void FuzzHost::SetImageSize(uint32_t bytes) { m_imageSize = std::to_string(bytes); }

// Looks in the pins, then the fixed list, then the answers already given, and only then reads the
// stream. Storing each new answer, absent ones too, keeps a repeated question from using up more
// stream. The first question also settles the kind: a name first asked as a number stays one when
// asked for bytes later. The reference stays good while other names are added, since std::map does
// not move its elements.
const FuzzHost::Answer& FuzzHost::Ask(const std::string& name, bool number) {
    if (auto pinned = m_pinned.find(name); pinned != m_pinned.end()) return pinned->second;
    auto fixed = m_fixed.find(name);
    // Skipped while recording, so that a fixed answer runs on to the encoding below once and is
    // then served from m_asked.
    if (m_record == nullptr && fixed != m_fixed.end()) return fixed->second;
    auto it = m_asked.find(name);
    if (it != m_asked.end()) return it->second;
    Answer a;
    if (m_record != nullptr) {
        // Seed writing: the fixed answer, encoded as the stream gives it.
        if (fixed != m_fixed.end() && fixed->second.isNumber == number) a = fixed->second;
        // A name without a fixed answer of the asked kind is still written, as absent. Otherwise a
        // replay would read the next setting's bytes for this one.
        if (!a.present) PutAbsent(*m_record);
        else if (number) PutNumber(*m_record, a.number);
        else PutBytes(*m_record, a.bytes);
    } else if (m_stream != nullptr) {
        // An exhausted stream gives tag 0, which means absent for both kinds. As an example, the
        // bytes 6, 0x34, 0x12 answer a number question with 0x1234, since 6 % 4 is 2.
        const uint8_t t = m_stream->U8();
        if (number) {
            a.isNumber = true;
            switch (t % 4) {
                case 1: a.present = true; a.number = m_stream->U8(); break;
                case 2: a.present = true; a.number = m_stream->U16(); break;
                case 3: a.present = true; a.number = m_stream->U32(); break;
                default: break;
            }
        } else if (t % 2 == 1) {
            // 1: a text (the host stores it with its 0), 3: bytes as they are.
            a.present = true;
            a.bytes = m_stream->Take(m_stream->U8());
            if (t % 4 == 1) a.bytes.push_back(0);
        }
    }
    return m_asked.emplace(name, std::move(a)).first->second;
}

// On false the caller's value is left as it was. A null value pointer merely asks whether the
// number exists.
bool FuzzHost::SFValueGet(const char* name, uint32_t* value) {
    if (name == nullptr) Fail("host", "SFValueGet with a null name");
    const Answer& a = Ask(name, true);
    if (!a.present || !a.isNumber) return false;
    if (value != nullptr) *value = a.number;
    return true;
}

// The buffer belongs to the caller, who must hand it back through BufferFree, or EndInput aborts.
// The question is asked before data is checked, so even a call with null data uses up its part of
// the stream.
bool FuzzHost::SFByteArrayGet(const char* name, uint8_t** data) {
    if (name == nullptr) Fail("host", "SFByteArrayGet with a null name");
    const Answer& a = Ask(name, false);
    if (!a.present || a.isNumber || data == nullptr) return false;
    // The host's byte-array contract: the setting's bytes, then zeros up to
    // at least kByteArrayMinBytes and always one terminating 0.
    const uint32_t size =
        std::max<uint32_t>(static_cast<uint32_t>(a.bytes.size()) + 1, FlashProgAPI::kByteArrayMinBytes);
    auto* p = static_cast<uint8_t*>(BufferAlloc(size));
    std::memset(p, 0, size);
    if (!a.bytes.empty()) std::memcpy(p, a.bytes.data(), a.bytes.size());
    *data = p;
    return true;
}

// The first call under a stream or a recorder settles the size; later calls repeat it without
// reading on. A stream's answer replaces a size given by SetImageSize. The text returned lives in
// m_imageSize and holds until that string is next changed.
const char* FuzzHost::StringItemGet(int index) {
    if (index != 18) return nullptr;
    if (!m_imageSizeAsked && (m_stream != nullptr || m_record != nullptr)) {
        m_imageSizeAsked = true;
        if (m_record != nullptr) {
            if (m_imageSize.empty()) PutAbsent(*m_record);
            else PutNumber(*m_record, static_cast<uint32_t>(std::strtoul(m_imageSize.c_str(), nullptr, 10)));
        } else {
            const uint8_t t = m_stream->U8();
            uint32_t v = 0;
            bool present = true;
            switch (t % 4) {
                case 1: v = m_stream->U8(); break;
                case 2: v = m_stream->U16(); break;
                case 3: v = m_stream->U32(); break;
                default: present = false; break;
            }
            m_imageSize = present ? std::to_string(v) : std::string();
        }
    }
    return m_imageSize.empty() ? nullptr : m_imageSize.c_str();
}

int FuzzHost::SocketFailStatusSet(AlgorithmTypes::DEV_OP_E, uint8_t mask, uint32_t, uint32_t) {
    // Failures add up until Reset. With sockets 0x3 in use, failing 0x1 returns 1 because 0x2 is
    // left; failing 0x2 after that returns 0.
    m_failed = static_cast<uint8_t>(m_failed | (mask & 0xF));
    // A real host goes on while a socket in use is left.
    return (m_inUse & static_cast<uint8_t>(~m_failed) & 0xF) != 0 ? 1 : 0;
}

// Sees the committed selection only, so a change made by BlockRangeSet shows up after
// BlockRangeCommit and not before.
bool FuzzHost::SocketStateGet(int range, uint32_t block) {
    if (range < 0 || range > 1 || block >= m_blocks) return false;
    return m_committed[range][block] != 0;
}

void FuzzHost::BlockRangeSet(int range, uint32_t block, int in) {
    if (range < 0 || range > 1 || block >= m_blocks) return;
    m_staged[range][block] = in != 0 ? 1 : 0;
}

// Writes the staged and the committed selection together, so it needs no commit and a later commit
// does not undo it.
void FuzzHost::SelectFirst(uint32_t n) {
    for (int r = 0; r < 2; ++r)
        for (uint32_t b = 0; b < m_blocks; ++b) m_committed[r][b] = m_staged[r][b] = b < n ? 1 : 0;
}

void FuzzHost::BlockRangeCommit() {
    for (int r = 0; r < 2; ++r) m_committed[r] = m_staged[r];
}

// A request for 0 bytes still allocates one, so the caller gets a distinct non-null pointer that
// m_live can track.
void* FuzzHost::BufferAlloc(uint32_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) Fail("host", "out of memory for a host buffer of " + std::to_string(size) + " bytes");
    m_live.insert(p);
    return p;
}

void FuzzHost::BufferFree(void* buffer) {
    if (buffer == nullptr) return;
    // Taking the pointer out of m_live before freeing it means a second free of the same buffer is
    // caught here too.
    if (m_live.erase(buffer) == 0) Fail("host", "BufferFree of a pointer the host did not hand out");
    std::free(buffer);
}

void FuzzHost::EndInput(const char* target) {
    if (!m_live.empty()) {
        const size_t n = m_live.size();
        for (void* p : m_live) std::free(p);
        m_live.clear();
        Fail(target, std::to_string(n) + " host buffer(s) left over");
    }
    m_pinned.clear();
    m_fixed.clear();
    m_asked.clear();
    for (int r = 0; r < 2; ++r) {
        // Swapping with an empty vector releases the memory, which clear() would keep. The
        // selection is then empty while m_blocks keeps its value, so Reset has to run before the
        // next block query.
        std::vector<uint8_t>().swap(m_committed[r]);
        std::vector<uint8_t>().swap(m_staged[r]);
    }
    std::string().swap(m_imageSize);
    m_stream = nullptr;
    m_image = nullptr;
}

void FuzzHost::Post2EvtLog(const char* line) {
    if (line == nullptr) Fail("host", "Post2EvtLog with a null line");
    if (std::strlen(line) > 85) Fail("host", std::string("event-log line longer than 85 characters: ") + line);
}

void FuzzHost::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) {
    // The strings are copied into the exception, so the caller's pointers need not outlive the
    // throw. Null becomes an empty text, since std::string cannot be built from null.
    throw HostError{code, line, file != nullptr ? file : "", text != nullptr ? text : ""};
}

bool FuzzHost::BlockStateGet(uint16_t socket) {
    // Sockets count from 1 at the mask's highest bit: socket 1 is 0x8 and socket 4 is 0x1.
    return socket >= 1 && socket <= 4 && (m_inUse & (1u << (4 - socket))) != 0;
}

uint32_t FuzzHost::ImageWorkspaceGet(uint8_t** ws) {
    if (m_workspace.empty()) m_workspace.assign(m_workspaceBytes, 0);
    if (ws != nullptr) *ws = m_workspace.data();
    return static_cast<uint32_t>(m_workspace.size());
}

uint32_t FuzzHost::ImageWorkspaceRead(uint32_t offset, uint8_t** dst, uint32_t len) {
    if (m_image == nullptr || dst == nullptr || *dst == nullptr) return 0;
    const uint64_t size = m_image->ImageSize();
    if (offset >= size) return 0;
    // The early return keeps size - offset above zero. At offset 900 of a 1000-byte image, a
    // request for 200 bytes gives 100.
    const uint32_t n = static_cast<uint32_t>(len < size - offset ? len : size - offset);
    m_image->Read(offset, n, *dst);
    return n;
}

// ---- Platform ----------------------------------------------------------------

FuzzHost& Platform() {
    // Runs on the first call only. The host is never deleted and stays reachable through this
    // pointer, so the leak check does not count it.
    static FuzzHost* host = [] {
        // LM_Phapi initialises once, on the simulated board, with a full
        // host; the fuzz host then replaces it.
        static sim::SimHost boardHost;
        sim::ResetCore();
        LM_Phapi::ResetGlobalState();
        theLM_Phapi.LMRegisterAPI(&boardHost);
        auto* h = new FuzzHost;
        h->Reset(0);
        theLM_Phapi.LMRegisterAPI(h);
        return h;
    }();
    return *host;
}

void StartInput() {
    Platform();
    sim::SimOse::ClearConsole();
}

// ---- One socket --------------------------------------------------------------

OneSocket::~OneSocket() { Destroy(); }

// The number is pinned before the registry is asked, and Reset drops pins, so the order is Reset,
// then Construct. The parameters are a member because the scheme is given their address.
BadBlockMgr* OneSocket::Construct(uint32_t id) {
    m_host.Pin("Bad block handling type", id);
    m_params = m_g.Params(&m_host);
    m_scheme = BadBlockMgr::Construct(&m_params, nullptr);
    return m_scheme;
}

void OneSocket::Initialize() {
    BadBlockMgr& s = *m_scheme;
    s.GetBadBlockMarkOffset();
    s.Initialize();
    s.NewImageDataNotify();
    s.BB_QueryStyle();
    s.BBMDisturbBlankCheck();
    const int pre = s.GetNumBlocksPreProg();
    // The count comes from the scheme and may follow fuzzed settings; the limit of 64 keeps one
    // input from taking too long.
    for (int i = 0; i < pre && i < 64; ++i) {
        BadBlockMgr::ulong out[4] = {0, 0, 0, 0};
        s.GetPreProgBlock(static_cast<BadBlockMgr::ulong>(i), out);
    }
}

void OneSocket::PowerUp(const std::vector<uint32_t>& bad, const std::function<void(BadBlockMgr&)>& scan) {
    BadBlockMgr& s = *m_scheme;
    std::vector<uint8_t> table(m_g.devBlocks, 0);
    for (uint32_t b : bad)
        if (b < m_g.devBlocks) table[b] = 1;
    s.BB_InitialHandleBBMark();
    if (scan) scan(s);
    std::vector<uint8_t> own(m_g.devBlocks, 0);
    // A nonzero result means the scheme supplies its own table, which then replaces the one built
    // from bad in each later step.
    if (s.BB_GetBadBlockInfo(own.data()) != 0) table = own;
    if (s.HasSpecialBBmark()) {
        // The algorithm reads the descriptor up to its end marker, at most
        // one entry per spare position.
        const BadBlockMgr::ushort* d = s.GetSpecialBBmark();
        for (uint32_t i = 0; d != nullptr && i < m_g.spareWords; ++i) {
            // Adding to m_sink keeps the compiler from dropping the read, so the sanitizer gets to
            // check it.
            m_sink += d[i];
            if (d[i] == 15) break;
        }
    }
    int count = 0, extra = 0;
    BadBlockMgr::ulong* blocks = nullptr;
    s.GetBlocksToMarkBad(&count, &blocks, table.data(), &extra);
    for (int i = 0; blocks != nullptr && i < count; ++i) m_sink += blocks[i];
    s.NewDevicesNotify();
    for (uint32_t b = 0; b < m_g.devBlocks; ++b)
        if (table[b] != 0 && s.ReportBadBlock(table[b], b) != 0)
            m_host.ExceptionThrow(553, 1, "fuzz", "Unknown error calling ReportBadBlock");
    s.ReportBackBadBlock(table.data());
    s.PostBadBlockInfo();
    if (s.BadBlocksReadNotify()) m_host.ExceptionThrow(553, 2, "fuzz", "bad blocks refused");
    s.CleanUpGetBlocksToMarkBad(&count, &blocks);
}

ImagePageInfo OneSocket::Window(uint32_t blk, uint32_t page) {
    const uint32_t pageBytes = m_g.PageBytes();
    // Widened to 64 bits before multiplying, as large devices pass 4 GiB. With 8 pages of 2112
    // bytes per block, block 2, page 3 starts at (16 + 3) * 2112 = 40128.
    const uint64_t offset = (uint64_t{blk} * m_g.pagesPerBlk + page) * pageBytes;
    m_window.assign(pageBytes, 0xA5);
    if (const sim::SparseImage* img = m_host.Image(); img != nullptr) img->Read(offset, pageBytes, m_window.data());
    ImagePageInfo info{};
    info.beg_data_p = m_window.data();
    // Points at the last byte, not one past it.
    info.end_data_p = m_window.data() + pageBytes - 1;
    info.offset_lo = static_cast<uint32_t>(offset);
    info.offset_hi = static_cast<uint32_t>(offset >> 32);
    info.offset64_lo = info.offset_lo;
    info.offset64_hi = info.offset_hi;
    info.first_blk = blk;
    info.num_blks = 1;
    return info;
}

// Returns a copy, because the scheme may point into m_window, which the next Window call
// overwrites.
Bytes OneSocket::PageOf(uint32_t blk, uint32_t page, int s) {
    ImagePageInfo info = Window(blk, page);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    BadBlockMgr::uchar* ptrs[4] = {nullptr, nullptr, nullptr, nullptr};
    m_scheme->PageDataGet(blk, page, mode, ptrs, info);
    const BadBlockMgr::uchar* p = mode == BadBlockMgr::DATA_MODE_PER_SOCKET ? ptrs[s] : ptrs[0];
    if (p == nullptr) return {};
    const uint32_t bytes = m_scheme->NumWordsProgPerPageGet(blk, page) * (m_g.width / 8u);
    return Bytes(p, p + bytes);
}

void OneSocket::OnePage(uint32_t blk, uint32_t page) {
    BadBlockMgr& s = *m_scheme;
    const uint32_t wordBytes = m_g.width / 8u;
    ImagePageInfo info = Window(blk, page);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    BadBlockMgr::uchar* ptrs[4] = {nullptr, nullptr, nullptr, nullptr};
    s.PageDataGet(blk, page, mode, ptrs, info);
    uint32_t words = s.NumWordsProgPerPageGet(blk, page);
    // A page request is never checked beyond main plus spare, however many words the scheme
    // claims.
    if (words > m_g.mainWords + m_g.spareWords) words = m_g.mainWords + m_g.spareWords;
    const int n = mode == BadBlockMgr::DATA_MODE_PER_SOCKET ? 4 : 1;
    for (int k = 0; k < n; ++k)
        if (k == 0 || ptrs[k] != ptrs[k - 1]) Touch(ptrs[k], words * wordBytes);

    BadBlockMgr::uchar* read = nullptr;
    s.PageDataGetRead(blk, page, read, info);
    uint32_t rwords = s.NumWordsReadPerPageGet(blk, page);
    if (rwords > m_g.mainWords + m_g.spareWords) rwords = m_g.mainWords + m_g.spareWords;
    Touch(read, rwords * wordBytes);
}

void OneSocket::Touch(const BadBlockMgr::uchar* p, uint32_t n) {
    if (p == nullptr || n == 0) return;
    // The whole region at once: the sanitizer's shadow says whether every
    // byte lies inside a live allocation.
    if (__asan_region_is_poisoned(const_cast<BadBlockMgr::uchar*>(p), n) != nullptr)
        Fail("fuzz", "a page the scheme handed out runs past its buffer (" + std::to_string(n) + " bytes asked)");
    m_sink += p[0] + p[n - 1];
}

void OneSocket::Pages(uint32_t first, uint32_t n, uint32_t pages, bool lastPage) {
    BadBlockMgr& s = *m_scheme;
    const uint32_t count = s.NumBlocksProgGet();
    // Counts in 64 bits so that first + n cannot wrap round and end the loop early.
    for (uint64_t b = first; b < uint64_t{first} + n && b < count; ++b) {
        const auto blk = static_cast<uint32_t>(b);
        if (!m_host.SocketStateGet(1, blk)) continue;
        BadBlockMgr::ulong phys[4] = {0, 0, 0, 0};
        s.BlockNumTranslate(blk, phys);
        s.QueryExpOnChipECCState(static_cast<int>(blk));
        for (uint32_t p = 0; p < pages && p < m_g.pagesPerBlk; ++p) OnePage(blk, p);
        // Skipped when the loop above has already reached the last page. With 8 pages per block
        // and pages = 2, pages 0, 1 and 7 are asked.
        if (lastPage && pages < m_g.pagesPerBlk) OnePage(blk, m_g.pagesPerBlk - 1);
    }
}

void OneSocket::EndPages(uint32_t n, uint32_t pages) {
    const uint32_t count = m_scheme->NumBlocksProgGet();
    Pages(0, n, pages);
    // The second start is raised to n so that no block is visited twice. For n = 2, a count of 64
    // gives blocks 0, 1, 62 and 63; a count of 3 gives 0, 1 and 2.
    if (count > n) Pages(count - n < n ? n : count - n, n, pages);
}

void OneSocket::Destroy() {
    if (m_scheme == nullptr) return;
    BadBlockMgr* s = m_scheme;
    // Cleared before the delete, so a second Destroy, such as the destructor's, does nothing. The
    // scheme must be gone before EndInput counts the buffers left.
    m_scheme = nullptr;
    s->DeleteObj();
}

}  // namespace fuzz
