// Image-side record reads (see ImageRecords.h).
#include "ImageRecords.h"

#include <cstring>

#include "PageLayout.h"

namespace imgrec {

uint64_t ImageReader::Advance(uint64_t pos, uint32_t n, Options o) const {
    if (!o.mainOnly || m_mainBytes == 0 || m_pageBytes == 0) return pos + n;
    uint64_t page = pos / m_pageBytes;
    uint64_t in = pos % m_pageBytes;
    if (in >= m_mainBytes) {
        ++page;
        in = 0;
    }
    const uint64_t stream = page * m_mainBytes + in + n;
    return stream / m_mainBytes * m_pageBytes + stream % m_mainBytes;
}

void ImageReader::CheckArray(uint64_t offset, uint32_t count, uint32_t recordBytes, uint32_t span, Options o,
                             Failure tooLarge) const {
    if (recordBytes < span || recordBytes > kMaxRecord) m_owner.Raise(tooLarge.site, m_file, tooLarge.text);
    if (count == 0) return;
    const uint64_t bytes = uint64_t{count} * recordBytes;
    if (offset >= m_imageBytes || bytes - 1 > UINT32_MAX) m_owner.Raise(tooLarge.site, m_file, tooLarge.text);
    // One past the array's last byte, counted in the reader's bytes.
    const uint64_t end = Advance(offset, static_cast<uint32_t>(bytes - 1), o) + 1;
    if (end > m_imageBytes) m_owner.Raise(tooLarge.site, m_file, tooLarge.text);
}

void ImageReader::ReadRaw(uint64_t pos, uint8_t* dst, uint32_t size, Options o) const {
    uint32_t done = 0;
    while (done < size) {
        uint32_t run = size - done;
        if (o.mainOnly && m_pageBytes != 0) {
            const uint32_t in = static_cast<uint32_t>(pos % m_pageBytes);
            if (in >= m_mainBytes) {
                pos += m_pageBytes - in;
                continue;
            }
            if (run > m_mainBytes - in) run = m_mainBytes - in;
        }
        uint8_t* to = dst + done;
        uint32_t got = 0;
        // The host's reads take 32-bit offsets: nothing lies beyond them.
        if (pos < m_imageBytes && pos + run <= uint64_t{UINT32_MAX} + 1) {
            const uint32_t ask = pos + run > m_imageBytes ? static_cast<uint32_t>(m_imageBytes - pos) : run;
            got = m_api.ImageWorkspaceRead(static_cast<uint32_t>(pos), &to, ask);
            if (got > ask) got = 0;  // an answer beyond the request is no answer
        }
        if (got < run) {
            if (!o.padPastEnd) m_owner.Raise(m_shortRead.site, m_file, m_shortRead.text);
            std::memset(to + got, 0xFF, run - got);
        }
        pos += run;
        done += run;
    }
}

void ImageReader::Read(uint64_t offset, uint8_t* dst, uint32_t size, Options o) const {
    if (dst == nullptr || size == 0 || (offset >= m_imageBytes && !o.padPastEnd) || offset > UINT32_MAX)
        m_owner.Raise(m_badRequest.site, m_file, m_badRequest.text);
    if (!o.swapPairs) {
        ReadRaw(offset, dst, size, o);
        return;
    }
    // The exchange keeps each pair together: the read covers whole pairs.
    const uint32_t lead = static_cast<uint32_t>(offset & 1u);
    if (lead == 0 && size % 2 == 0) {
        ReadRaw(offset, dst, size, o);
        layout::SwapPairs(dst, size);
        return;
    }
    const uint64_t total = uint64_t{size} + lead + ((size + lead) % 2);
    uint8_t chunk[256];
    uint64_t pos = offset - lead;
    uint64_t done = 0;
    while (done < total) {
        const uint32_t n = total - done < sizeof chunk ? static_cast<uint32_t>(total - done) : uint32_t{sizeof chunk};
        ReadRaw(pos, chunk, n, o);
        layout::SwapPairs(chunk, n);
        // Chunk bytes [done, done + n) of the pairs are bytes [done - lead, ...) of dst.
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t k = done + i;
            if (k >= lead && k - lead < size) dst[k - lead] = chunk[i];
        }
        pos = Advance(pos, n, o);
        done += n;
    }
}

void ImageReader::Values(uint64_t offset, uint32_t count, uint8_t width, Order order, uint32_t* out, Options o,
                         Failure tooLarge) const {
    if (width < 1 || width > 4) m_owner.Raise(tooLarge.site, m_file, tooLarge.text);
    CheckArray(offset, count, width, width, o, tooLarge);
    uint8_t chunk[kMaxRecord];
    const uint32_t perChunk = kMaxRecord / width;
    uint64_t pos = offset;
    for (uint32_t i = 0; i < count;) {
        const uint32_t n = count - i < perChunk ? count - i : perChunk;
        Read(pos, chunk, n * width, o);
        for (uint32_t k = 0; k < n; ++k) out[i + k] = Load(chunk + k * width, width, order);
        pos = Advance(pos, n * width, o);
        i += n;
    }
}

uint8_t* Workspace(const BadBlockMgr& owner, FlashProgAPI& api, const char* file, uint32_t minBytes, Failure tooSmall) {
    uint8_t* ws = nullptr;
    const uint32_t size = api.ImageWorkspaceGet(&ws);
    if (ws == nullptr || size < minBytes) owner.Raise(tooSmall.site, file, tooSmall.text);
    return ws;
}

}  // namespace imgrec
