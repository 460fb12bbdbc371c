// The user's image as the simulated host holds it: a device-sized byte image
// (blocks x pages x page bytes, main area followed by spare area) kept
// sparsely. Only pages that were written are stored; every other byte reads
// as 0xFF, the erased value. The full image of a large device (hundreds of
// MiB) is never held densely.
//
// Page data of logical page (blk, page) starts at byte offset
// (blk * pagesPerBlock + page) * pageBytes, computed in 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace sim {

class SparseImage {
public:
    static constexpr uint32_t kDefaultPageBytes = 2176;
    static constexpr uint32_t kDefaultPagesPerBlock = 64;
    static constexpr uint32_t kDefaultBlocks = 4096;
    static constexpr uint8_t kErased = 0xFF;

    SparseImage() = default;
    SparseImage(uint32_t pageBytes, uint32_t pagesPerBlock, uint32_t blocks);

    // Changes the geometry; drops every stored page and the explicit size.
    // Throws std::invalid_argument for a zero dimension.
    void SetGeometry(uint32_t pageBytes, uint32_t pagesPerBlock, uint32_t blocks);

    uint32_t PageBytes() const { return m_pageBytes; }
    uint32_t PagesPerBlock() const { return m_pagesPerBlock; }
    uint32_t Blocks() const { return m_blocks; }
    uint32_t PageCount() const { return m_pagesPerBlock * m_blocks; }
    uint64_t BlockBytes() const { return uint64_t{m_pageBytes} * m_pagesPerBlock; }
    // Bytes of the whole device-sized image.
    uint64_t TotalBytes() const { return uint64_t{m_pageBytes} * PageCount(); }
    // Image byte offset of a page (no range check).
    uint64_t PageOffset(uint32_t blk, uint32_t page) const {
        return (uint64_t{blk} * m_pagesPerBlock + page) * m_pageBytes;
    }

    // Stores one page. Data shorter than a page is padded with 0xFF; longer
    // data or a page index outside the image throws std::out_of_range.
    void SetPage(uint32_t pageIndex, const std::vector<uint8_t>& data);
    void SetPage(uint32_t blk, uint32_t page, const std::vector<uint8_t>& data) {
        SetPage(blk * m_pagesPerBlock + page, data);
    }
    // Writes bytes at an image offset, across page boundaries. Every page
    // touched becomes stored. Bytes past the image throw std::out_of_range
    // (nothing is written then).
    void SetBytes(uint64_t offset, const uint8_t* data, size_t len);
    void SetBytes(uint64_t offset, const std::vector<uint8_t>& data) {
        SetBytes(offset, data.data(), data.size());
    }
    // Drops a stored page (it reads 0xFF again).
    void ErasePage(uint32_t pageIndex);
    // Drops every stored page and the explicit size; the geometry stays.
    void Clear();

    // Copies len bytes from offset to dst. Bytes not stored, including any
    // past the image, read 0xFF.
    void Read(uint64_t offset, size_t len, uint8_t* dst) const;
    // One whole page (0xFF when not stored).
    std::vector<uint8_t> Page(uint32_t pageIndex) const;

    bool HasPage(uint32_t pageIndex) const { return m_pages.count(pageIndex) != 0; }
    size_t StoredPages() const { return m_pages.size(); }

    // The user data size in bytes: the size set with SetImageSize, else the
    // end of the highest stored page (0 for an empty image).
    uint64_t ImageSize() const;
    void SetImageSize(uint64_t bytes);
    void ClearImageSize();
    bool ImageSizeExplicit() const { return m_sizeExplicit; }

private:
    std::vector<uint8_t>& PageForWrite(uint32_t pageIndex);

    uint32_t m_pageBytes = kDefaultPageBytes;
    uint32_t m_pagesPerBlock = kDefaultPagesPerBlock;
    uint32_t m_blocks = kDefaultBlocks;
    std::map<uint32_t, std::vector<uint8_t>> m_pages;
    bool m_sizeExplicit = false;
    uint64_t m_size = 0;
};

}  // namespace sim
