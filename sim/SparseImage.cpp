/*
 * Stores written pages in an ordered map keyed by page index and fills every gap with the erased
 * value on reading. Both setters check their range and then go through PageForWrite, which creates
 * a page on first touch. The const readers never add pages.
 */
#include "SparseImage.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

SparseImage::SparseImage(uint32_t pageBytes, uint32_t pagesPerBlock, uint32_t blocks) {
    SetGeometry(pageBytes, pagesPerBlock, blocks);
}

void SparseImage::SetGeometry(uint32_t pageBytes, uint32_t pagesPerBlock, uint32_t blocks) {
    // Both checks come before any member changes, so a throw leaves the old geometry and pages
    // intact.
    if (pageBytes == 0 || pagesPerBlock == 0 || blocks == 0)
        throw std::invalid_argument("SparseImage: zero geometry");
    // PageCount() multiplies in 32 bits and would wrap beyond this limit: 65536 pages in each of
    // 65536 blocks would give 0.
    if (uint64_t{pagesPerBlock} * blocks > 0xFFFFFFFFu)
        throw std::invalid_argument("SparseImage: too many pages");
    m_pageBytes = pageBytes;
    m_pagesPerBlock = pagesPerBlock;
    m_blocks = blocks;
    Clear();
}

void SparseImage::Clear() {
    m_pages.clear();
    m_sizeExplicit = false;
    m_size = 0;
}

// The index is not checked here, so callers must do it first. The page returned is always
// m_pageBytes long.
std::vector<uint8_t>& SparseImage::PageForWrite(uint32_t pageIndex) {
    auto it = m_pages.find(pageIndex);
    if (it == m_pages.end())
        it = m_pages.emplace(pageIndex, std::vector<uint8_t>(m_pageBytes, kErased)).first;
    return it->second;
}

void SparseImage::SetPage(uint32_t pageIndex, const std::vector<uint8_t>& data) {
    if (pageIndex >= PageCount())
        throw std::out_of_range("SparseImage::SetPage: page outside the image");
    if (data.size() > m_pageBytes)
        throw std::out_of_range("SparseImage::SetPage: data longer than a page");
    std::vector<uint8_t>& p = PageForWrite(pageIndex);
    std::copy(data.begin(), data.end(), p.begin());
    // The page may already hold longer data from an earlier call, so the tail must be erased
    // explicitly.
    std::fill(p.begin() + static_cast<std::ptrdiff_t>(data.size()), p.end(), kErased);
}

void SparseImage::SetBytes(uint64_t offset, const uint8_t* data, size_t len) {
    if (len == 0)
        return;
    // Subtracting instead of adding offset and len avoids a 64-bit wrap that could let a bad range
    // pass.
    if (offset > TotalBytes() || len > TotalBytes() - offset)
        throw std::out_of_range("SparseImage::SetBytes: bytes past the image");
    size_t done = 0;
    while (done < len) {
        const uint64_t at = offset + done;
        const uint32_t pageIndex = static_cast<uint32_t>(at / m_pageBytes);
        const uint32_t inPage = static_cast<uint32_t>(at % m_pageBytes);
        // With 2176-byte pages, 10 bytes at offset 2170 split into 6 at the end of page 0 and 4 at
        // the start of page 1.
        const size_t n = std::min<size_t>(len - done, m_pageBytes - inPage);
        std::vector<uint8_t>& p = PageForWrite(pageIndex);
        std::copy(data + done, data + done + n, p.begin() + inPage);
        done += n;
    }
}

void SparseImage::ErasePage(uint32_t pageIndex) { m_pages.erase(pageIndex); }

void SparseImage::Read(uint64_t offset, size_t len, uint8_t* dst) const {
    if (len == 0)
        return;
    std::fill(dst, dst + len, kErased);
    const uint64_t end = offset + len;
    // The clamp keeps a huge offset from being truncated to a low page index.
    const uint32_t firstPage = static_cast<uint32_t>(std::min<uint64_t>(offset / m_pageBytes, 0xFFFFFFFFu));
    for (auto it = m_pages.lower_bound(firstPage); it != m_pages.end(); ++it) {
        const uint64_t pageBeg = uint64_t{it->first} * m_pageBytes;
        if (pageBeg >= end)
            break;
        // Clips the stored page to the request. Reading 10 bytes at 2170 takes 2170 to 2176 from
        // page 0, then 2176 to 2180 from page 1, placed at dst + 6.
        const uint64_t from = std::max(pageBeg, offset);
        const uint64_t to = std::min(pageBeg + m_pageBytes, end);
        if (from >= to)
            continue;
        std::copy(it->second.begin() + static_cast<std::ptrdiff_t>(from - pageBeg),
                  it->second.begin() + static_cast<std::ptrdiff_t>(to - pageBeg),
                  dst + (from - offset));
    }
}

std::vector<uint8_t> SparseImage::Page(uint32_t pageIndex) const {
    auto it = m_pages.find(pageIndex);
    if (it == m_pages.end())
        return std::vector<uint8_t>(m_pageBytes, kErased);
    return it->second;
}

uint64_t SparseImage::ImageSize() const {
    // The separate flag lets an explicit size of 0 differ from no size set.
    if (m_sizeExplicit)
        return m_size;
    if (m_pages.empty())
        return 0;
    // Whole pages count even if one byte was written: with page 2 highest and 2176-byte pages, the
    // size is 6528.
    return (uint64_t{m_pages.rbegin()->first} + 1) * m_pageBytes;
}

void SparseImage::SetImageSize(uint64_t bytes) {
    m_sizeExplicit = true;
    m_size = bytes;
}

void SparseImage::ClearImageSize() {
    m_sizeExplicit = false;
    m_size = 0;
}

}  // namespace sim
