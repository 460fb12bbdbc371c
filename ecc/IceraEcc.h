// The check codes of the modem layouts' header blocks: the header checksum,
// the 14-bit code of a 528-byte fragment, and the 8-byte BCH-4 fragment
// code (over the one BCH core, ecc/Bch.h).
//
// A page is cut, main area then spare area, into 528-byte fragments (page
// bytes / 528 of them, bytes past the last whole fragment belong to none).
// Fragment j's code lives in the spare area at 16 j + 8: on a large page
// that lies inside the last fragment, so fragments are coded in increasing
// order and the last one covers the codes written before it. Everything
// here works on pages in the device's byte order (the order the target's
// processor reads them).
#pragma once

#include <cstdint>

namespace icera {

constexpr uint32_t kFragmentBytes = 528;
// The last fragment of the BCH form leaves out its own 8 code bytes.
constexpr uint32_t kLastFragmentBytes = 520;
constexpr uint32_t kCode2Bytes = 2;
constexpr uint32_t kCode8Bytes = 8;
// Longest message of the BCH code: 2^13 - 1 - 52 bits.
constexpr uint32_t kMaxMessageBits = 8139;

constexpr uint32_t Fragments(uint32_t pageBytes) { return pageBytes / kFragmentBytes; }
// Page offset of fragment j's code.
constexpr uint32_t CodeOffset(uint32_t mainBytes, uint32_t j) { return mainBytes + 16 * j + 8; }
// True when every fragment's code lies inside the page.
constexpr bool CodesFit(uint32_t mainBytes, uint32_t pageBytes, uint32_t codeBytes) {
    const uint32_t n = Fragments(pageBytes);
    return n == 0 || CodeOffset(mainBytes, n - 1) + codeBytes <= pageBytes;
}

// Sums 24 bits of every whole group of 4 bytes (b1 << 16 | b0 << 8 | b2,
// b3 unused), ORs a sum wider than 16 bits down onto its low half, and
// returns the complement.
uint32_t CalculateChecksumI4(const uint8_t* bytes, uint32_t len);

// The 14-bit code of one 528-byte fragment: four parities of the XOR of all
// bytes in bits 0..3, the XOR of the indices of the bytes of odd parity above.
uint16_t mphalnand_ECCCalculate(const uint8_t* fragment);

// The BCH-4 parity of len bytes (at most kMaxMessageBits bits are coded)
// into out[0..7].
void CalculateParity(uint32_t len, const uint8_t* data, uint8_t out[kCode8Bytes]);

// Fills every fragment's 2-byte code (little-endian) of a device-order page,
// each fragment coded with its own code bytes set to 0.
void FillCodes2(uint8_t* page, uint32_t mainBytes, uint32_t pageBytes);
// The first fragment whose stored 2-byte code differs from its computed
// one, -1 when none; its stored and computed codes into *stored, *computed.
int CheckCodes2(const uint8_t* page, uint32_t mainBytes, uint32_t pageBytes, uint16_t* stored, uint16_t* computed);
// Fills every fragment's 8-byte BCH code; the last fragment is 520 bytes.
void FillCodes8(uint8_t* page, uint32_t mainBytes, uint32_t pageBytes);

}  // namespace icera
