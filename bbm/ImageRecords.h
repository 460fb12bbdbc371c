// Records read from the image: field tables, and the reads that fetch them
// from the host's image or its workspace with every offset, size and count
// checked first.
//
// A record type is a plain struct of uint32_t members and a table of its
// fields: where each lies in the record, its width in bytes (1 to 4) and
// its byte order. Parse fills the struct from the record's bytes; the
// table also gives the record's size.
//
// ImageReader fetches image bytes through the host (ImageWorkspaceRead):
// a request past the image is refused before anything is read, a read the
// host answers short stops the job (by default 553 "ImageBufGet Failed"),
// and where a scheme's format says so the bytes past the image's end read
// 0xFF instead. Main-area reads skip the spare areas (a structure that
// continues in the next page's main area), and on a 16-bit device the
// bytes of every pair are exchanged so that the record is read in the
// device's byte order. Each use names its own error sites and texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BadBlockMgr.h"
#include "Errors.h"

namespace imgrec {

enum class Order : uint8_t { kLittle, kBig };

template <class T>
struct Field {
    uint32_t T::*member;
    uint16_t offset;
    uint8_t width;  // 1 to 4 bytes
    Order order = Order::kLittle;
};

// An unsigned value of width bytes at p.
constexpr uint32_t Load(const uint8_t* p, uint8_t width, Order order) {
    uint32_t v = 0;
    for (uint8_t i = 0; i < width; ++i) {
        const uint8_t b = order == Order::kLittle ? p[width - 1 - i] : p[i];
        v = v << 8 | b;
    }
    return v;
}

// The bytes a record of this table spans.
template <class T, size_t N>
constexpr uint32_t RecordBytes(const Field<T> (&fields)[N]) {
    uint32_t end = 0;
    for (const Field<T>& f : fields)
        if (uint32_t{f.offset} + f.width > end) end = uint32_t{f.offset} + f.width;
    return end;
}

template <class T, size_t N>
T Parse(const uint8_t* rec, const Field<T> (&fields)[N]) {
    T r{};
    for (const Field<T>& f : fields) r.*f.member = Load(rec + f.offset, f.width, f.order);
    return r;
}

// An error a reader raises: its site and text.
struct Failure {
    errs::Site site;
    const char* text;
};

inline constexpr Failure kShortRead{{errs::kSetting, 0}, "ImageBufGet Failed"};
inline constexpr Failure kSmallWorkspace{{errs::kWorkspace, 0}, "Work Space not large enough, check Database !!!"};

class ImageReader {
public:
    struct Options {
        bool mainOnly = false;    // the bytes of the main areas only
        bool swapPairs = false;   // exchange every pair (a 16-bit device's byte order)
        bool padPastEnd = false;  // bytes past the image's end read 0xFF
    };

    // imageBytes: the image the host holds; pageBytes / mainBytes: the
    // page for main-area reads. The reader raises through owner with file.
    ImageReader(const BadBlockMgr& owner, FlashProgAPI& api, const char* file, uint64_t imageBytes,
                uint32_t pageBytes, uint32_t mainBytes)
        : m_owner(owner), m_api(api), m_file(file), m_imageBytes(imageBytes), m_pageBytes(pageBytes),
          m_mainBytes(mainBytes) {}

    // What a request past the image (or a null buffer, or nothing asked)
    // raises, and what a short read raises.
    void SetBadRequest(Failure f) { m_badRequest = f; }
    void SetShortRead(Failure f) { m_shortRead = f; }
    uint64_t ImageBytes() const { return m_imageBytes; }

    // size bytes from image offset into dst.
    void Read(uint64_t offset, uint8_t* dst, uint32_t size, Options o) const;
    // A whole page (main then spare area) by image offset; past the image
    // end 0xFF.
    void ReadPage(uint64_t offset, uint8_t* dst) const { Read(offset, dst, m_pageBytes, Options{false, false, true}); }

    // count records from image offset, each recordBytes long (at least the
    // table's span, at most 64), parsed into out[0..count). The whole array
    // must lie in the image: else tooLarge is raised before anything is read.
    template <class T, size_t N>
    void Records(uint64_t offset, uint32_t count, uint32_t recordBytes, const Field<T> (&fields)[N], T* out,
                 Options o, Failure tooLarge) const {
        CheckArray(offset, count, recordBytes, RecordBytes(fields), o, tooLarge);
        uint8_t rec[kMaxRecord];
        uint64_t pos = offset;
        for (uint32_t i = 0; i < count; ++i) {
            Read(pos, rec, recordBytes, o);
            out[i] = Parse(rec, fields);
            pos = Advance(pos, recordBytes, o);
        }
    }

    // count values of width bytes (1 to 4) from image offset into out; the
    // whole array checked as Records does.
    void Values(uint64_t offset, uint32_t count, uint8_t width, Order order, uint32_t* out, Options o,
                Failure tooLarge) const;

    // The image offset after n bytes read from pos.
    uint64_t Advance(uint64_t pos, uint32_t n, Options o) const;

    static constexpr uint32_t kMaxRecord = 64;

private:
    void CheckArray(uint64_t offset, uint32_t count, uint32_t recordBytes, uint32_t span, Options o,
                    Failure tooLarge) const;
    // Raw bytes (no exchange) from pos on, main areas only when asked.
    void ReadRaw(uint64_t pos, uint8_t* dst, uint32_t size, Options o) const;

    const BadBlockMgr& m_owner;
    FlashProgAPI& m_api;
    const char* m_file;
    uint64_t m_imageBytes;
    uint32_t m_pageBytes;
    uint32_t m_mainBytes;
    Failure m_badRequest{{errs::kOutOfRange, 0}, ""};
    Failure m_shortRead = kShortRead;
};

// The host's image workspace: its address when it holds at least minBytes,
// else the failure (by default 545 "Work Space not large enough, check
// Database !!!").
uint8_t* Workspace(const BadBlockMgr& owner, FlashProgAPI& api, const char* file, uint32_t minBytes,
                   Failure tooSmall = kSmallWorkspace);

}  // namespace imgrec
