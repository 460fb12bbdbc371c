// Binary BCH codes over GF(2^m): one parametrised core for every BCH code
// of the module, one fast encoder, and a descriptor per on-flash layout.
//
// A code is given by m (2..15), the field's primitive polynomial (bit i =
// coefficient of x^i, bit m set) and the number of correctable bit errors
// t. Its generator g(x) is the product of the distinct minimal polynomials
// of alpha^1 .. alpha^2t, optionally times (x + 1); r = deg g parity bits
// (m x t for the usual parameters, one more with the extra factor). The
// core refuses parameters that do not make such a code (std::invalid_argument):
// a descriptor is a constant of the module, so a bad one is a fault of the
// build that must show at once, never be cut down to something else.
//
// Codeword. The message bits d_0 .. d_{k-1} (in the order the layout reads
// them from the data bytes) are the coefficients of x^{r+k-1} down to x^r,
// and the parity bits p_0 .. p_{r-1} those of x^{r-1} down to x^0: the parity
// is the remainder of M(x) x^r divided by g(x), highest coefficient first.
//
// Bit orders. The data bytes are read in address order (or in byte-pair
// order: 1, 0, 3, 2, ...), each most significant bit first
// (BitOrder::kMsbFirst) or least significant bit first; the parity stream
// p_0 .. p_{r-1} fills bytes the same way, either order.
#pragma once

#include <cstdint>
#include <vector>

namespace bch {

enum class BitOrder { kMsbFirst, kLsbFirst };

// How message bytes follow each other in the bit stream.
enum class ByteOrder {
    kInOrder,      // byte 0, 1, 2, ...
    kPairSwapped,  // byte 1, 0, 3, 2, ... (the bytes of 16-bit bus words)
};

struct Layout {
    BitOrder data = BitOrder::kMsbFirst;
    BitOrder parity = BitOrder::kMsbFirst;
};

class BchCode {
public:
    static constexpr uint32_t kMaxParityBits = 256;
    static constexpr uint32_t kWords = kMaxParityBits / 32;

    // Throws std::invalid_argument when Check() names a fault.
    BchCode(uint32_t m, uint32_t primitivePoly, uint32_t t, bool timesXPlus1 = false);

    // Null when (m, poly, t) make a code this core builds, else the reason:
    // m outside 2..15, a polynomial that is not primitive of degree m, t of
    // 0 or 2t not below 2^m - 1, more than kMaxParityBits parity bits.
    static const char* Check(uint32_t m, uint32_t primitivePoly, uint32_t t, bool timesXPlus1 = false);

    uint32_t M() const { return m_m; }
    uint32_t T() const { return m_t; }
    uint32_t ParityBits() const { return m_r; }
    uint32_t ParityBytes() const { return (m_r + 7) / 8; }
    // Longest codeword in bits: 2^m - 1.
    uint32_t MaxCodewordBits() const { return m_n; }
    // Coefficient i of g(x), 0 <= i <= r.
    bool GeneratorCoefficient(uint32_t i) const;

    // Corrects a codeword in place (data bits and parity bytes). Returns
    // the number of bits corrected (0..t), or -1 when the errors are beyond
    // the code's reach (nothing is changed then). A test aid: nothing in
    // the system decodes.
    int Decode(uint8_t* data, uint32_t dataBits, uint8_t* parity, const Layout& layout = {}) const;

    // Field arithmetic (exposed for tests): alpha^e, and the log of x != 0.
    uint32_t Exp(uint32_t e) const { return m_exp[e % m_n]; }
    uint32_t Log(uint32_t x) const { return m_log[x]; }
    uint32_t Mul(uint32_t a, uint32_t b) const;

private:
    uint32_t m_m, m_t, m_n, m_r = 0;
    std::vector<uint16_t> m_exp, m_log;
    uint32_t m_gen[kWords + 1] = {};  // g(x), bit i = coefficient of x^i
};

// The encoder of one code for one data bit order: 64 message bits per step
// through eight 256-entry remainder tables built from the core's generator
// (reflected tables for least-significant-bit-first data, so no byte is
// turned round on the way).
class Encoder {
public:
    Encoder(const BchCode& code, BitOrder data);

    uint32_t ParityBits() const { return m_r; }
    uint32_t ParityBytes() const { return (m_r + 7) / 8; }

    // The parity stream of `bits` message bits read from data in `order`
    // (a byte-pair order takes whole pairs: bits a multiple of 16), then
    // zeroBits zero message bits, into ParityBytes() bytes at parity in the
    // parity bit order; the bits after p_{r-1} are 0.
    void Encode(const uint8_t* data, uint32_t bits, uint8_t* parity, BitOrder parityOrder,
                ByteOrder order = ByteOrder::kInOrder, uint32_t zeroBits = 0) const;

private:
    template <uint32_t W>
    void Divide(const uint8_t* data, uint32_t bits, ByteOrder order, uint32_t zeroBits, uint64_t* reg) const;

    uint32_t m_r, m_words;
    BitOrder m_data;
    // [k][b][w]: the register change of byte b at byte k (k = 0 enters first)
    // of a 64-bit step, m_words words each.
    std::vector<uint64_t> m_table;
};

// One on-flash BCH code: the code, the message and where its parity goes.
struct Descriptor {
    uint32_t m, poly, t;
    bool timesXPlus1;     // g(x) times the extra factor (x + 1)
    uint32_t messageBits;  // the message read from the data
    uint32_t zeroBits;     // zero message bits after it
    BitOrder data, parity;
    ByteOrder dataBytes;
    // The parity field: fieldBytes bytes; the stream p_0 .. p_{r-1} starts
    // after leadBits bits of the field (in the parity bit order), and the
    // field's bytes are stored in reverse order when reverseBytes. Bits of
    // the field that are not parity are written 0, or kept as they are when
    // keepOtherBits. invert stores the complement of the parity bits.
    uint32_t fieldBytes;
    uint32_t leadBits;
    bool reverseBytes;
    bool keepOtherBits;
    bool invert;
};

class Code {
public:
    static constexpr uint32_t kMaxFieldBytes = 64;

    explicit Code(const Descriptor& d);

    const Descriptor& Desc() const { return m_d; }
    const BchCode& Core() const { return m_core; }
    const Encoder& Enc() const { return m_enc; }

    // The parity field of the message at data into field[0..fieldBytes-1].
    void Encode(const uint8_t* data, uint8_t* field) const { EncodeBits(data, m_d.messageBits, field); }
    // The same for a message of another length (the descriptor's other terms hold).
    void EncodeBits(const uint8_t* data, uint32_t bits, uint8_t* field) const;

private:
    Descriptor m_d;
    BchCode m_core;
    Encoder m_enc;
    std::vector<uint8_t> m_mask;  // the parity bits of the field
};

// The codes of the module and of the schemes to come, by their field and t.
namespace codes {
constexpr uint32_t kPoly13A = 0x201B;  // x^13 + x^4 + x^3 + x + 1
constexpr uint32_t kPoly13B = 0x2E91;  // x^13 + x^11 + x^10 + x^9 + x^7 + x^4 + 1
constexpr uint32_t kPoly14 = 0x5803;   // x^14 + x^12 + x^11 + x + 1
constexpr uint32_t kPoly15 = 0x8003;   // x^15 + x + 1
constexpr uint32_t kPoly13C = 0x25AF;  // x^13 + x^10 + x^8 + x^7 + x^5 + x^3 + x^2 + x + 1

// The sector code of 512 data bytes and the first nine spare bytes over
// GF(2^14), t = 4, most significant bit first, 56 parity bits in 7 bytes.
constexpr Descriptor kM14T4Spare9{14, kPoly14, 4, false, 521 * 8, 0, BitOrder::kMsbFirst, BitOrder::kMsbFirst,
                                  ByteOrder::kInOrder, 7, 0, false, false, false};
// GF(2^13) 0x201B, t = 4: 521 message bytes and four zero bits, the 52
// parity bits right-aligned in 7 bytes.
constexpr Descriptor kM13T4Spare9Right{13, kPoly13A, 4, false, 521 * 8, 4, BitOrder::kMsbFirst, BitOrder::kMsbFirst,
                                       ByteOrder::kInOrder, 7, 4, false, false, false};
// GF(2^13) 0x201B, t = 4 with the factor (x + 1): 53 parity bits
// left-aligned in 7 bytes; messages of any length (EncodeBits).
constexpr Descriptor kM13T4X1{13, kPoly13A, 4, true, 512 * 8, 0, BitOrder::kMsbFirst, BitOrder::kMsbFirst,
                              ByteOrder::kInOrder, 7, 0, false, false, false};
// GF(2^13) 0x201B, t = 8 over 512 bytes, most significant bit first.
constexpr Descriptor kM13T8{13, kPoly13A, 8, false, 512 * 8, 0, BitOrder::kMsbFirst, BitOrder::kMsbFirst,
                            ByteOrder::kInOrder, 13, 0, false, false, false};
// GF(2^13) 0x201B, t = 8 over 515 bytes, each least significant bit
// first; the 13 field bytes reversed, so that byte i holds x^(8i) ..
// x^(8i+7) (bit j = x^(8i+j)). The bytes must already stand in the order
// the code takes them (EncodeM13T8Swapped515 puts them so).
constexpr Descriptor kM13T8Lsb515{13, kPoly13A, 8, false, 515 * 8, 0, BitOrder::kLsbFirst, BitOrder::kMsbFirst,
                                  ByteOrder::kInOrder, 13, 0, true, false, false};
// GF(2^15) x^15 + x + 1, t = 16: 2080 data bytes least significant bit
// first; x^(8j+i) of the parity in bit 7 - i of byte j.
constexpr Descriptor kM15T16BootRom{15, kPoly15, 16, false, 2080 * 8, 0, BitOrder::kLsbFirst, BitOrder::kLsbFirst,
                                    ByteOrder::kInOrder, 30, 0, true, false, false};
// The modem boot loader's fragment code: GF(2^13) 0x25AF, t = 4 over a
// 528-byte fragment (520 for a page's last one, EncodeBits), each byte
// least significant bit first; the 52 parity bits as a little-endian
// 64-bit value, x^51 in bit 0 of byte 0, bytes 6 (upper half) and 7 zero.
constexpr Descriptor kM13T4Fragment{13, kPoly13C, 4, false, 528 * 8, 0, BitOrder::kLsbFirst, BitOrder::kLsbFirst,
                                    ByteOrder::kInOrder, 8, 0, false, false, false};
}  // namespace codes

// The GF(2^14) sector code (codes::kM14T4Spare9), built once on first use:
// the parity of a 512-byte sector followed by its first nine spare bytes,
// seven bytes, x^55 in bit 7 of the first. The schemes that keep this
// code in the spare area beside each sector share it.
const Code& M14T4Spare9();
void EncodeSectorSpare9(const uint8_t* sector, const uint8_t* spare9, uint8_t* parity);
// A page (main area, then spare area) in the layout of 16 spare bytes per
// 512-byte sector: for each sector s (main bytes / 512, rounded up) the
// message is the sector and spare bytes 16s .. 16s + 8 as they stand, its
// parity goes to spare bytes 16s + 9 .. 16s + 15. A sector whose data or
// spare group would lie past the page gets none.
void EncodeSpareGroups(uint8_t* page, uint32_t mainBytes, uint32_t pageBytes);

// The 8-bit-correcting sector code over GF(2^13) (x^13 + x^4 + x^3 + x + 1),
// 104 parity bits in 13 bytes, in the two conventions the generated pages
// of the partition schemes use (both built once on first use):
//   M13T8Msb512      512 bytes in order, each most significant bit first;
//                    parity highest-order first (x^103 in bit 7 of byte 0).
//   M13T8Swapped515  a 512-byte sector taken in byte-pair order (1, 0, 3,
//                    2, ...), then three spare bytes backwards (2, 1, 0),
//                    each byte bit 0 first; code byte i holds x^(8i) ..
//                    x^(8i+7).
const Code& M13T8Msb512();
const Code& M13T8Swapped515();
void EncodeM13T8Msb512(const uint8_t* sector, uint8_t parity[13]);
void EncodeM13T8Swapped515(const uint8_t* sector, const uint8_t* spare3, uint8_t parity[13]);

// The word-order and inversion adapter of controllers that read a sector as
// 16-bit little-endian words, each from bit 15 down, with every bit
// inverted, and store the parity the same way: the parity field (fieldBytes,
// the remainder's highest coefficient first and the bits below x^0 as zero
// padding) is inverted whole, padding included, and its bytes are exchanged
// by pairs. So an erased sector (all 0xFF) gives an all-0xFF field. Built
// on one descriptor of the shared core; the inverted message costs nothing,
// since the parity is linear: P(~m) = P(m) ^ P(all ones).
class InvertedWordCode {
public:
    // messageBytes and fieldBytes even; the parity must fit the field.
    InvertedWordCode(uint32_t m, uint32_t poly, uint32_t t, uint32_t messageBytes, uint32_t fieldBytes);

    const BchCode& Core() const { return m_code.Core(); }
    uint32_t MessageBytes() const { return m_code.Desc().messageBits / 8; }
    uint32_t FieldBytes() const { return m_code.Desc().fieldBytes; }
    // The field of messageBytes bytes at data into out[0 .. fieldBytes).
    void Encode(const uint8_t* data, uint8_t* out) const;

private:
    Code m_code;
    uint8_t m_ones[Code::kMaxFieldBytes] = {};  // the inverted field of the all-ones message
};

}  // namespace bch

// The BCH-4 sector code over GF(2^13), primitive polynomial
// x^13 + x^11 + x^10 + x^9 + x^7 + x^4 + 1 (0x2E91), 52 parity bits.
//
// Sets ecc[0..eccLen-1] to 0, encodes dataLen / 2 pairs of bytes (a trailing
// odd byte is not encoded; each byte most significant bit first) and writes
// the remainder eccLen / 2 times two bytes, most significant coefficient
// first: x^51 in bit 7 of ecc[0] ... x^0 in bit 4 of ecc[6], then zeros.
// With dataLen 512 and eccLen 8: 52 parity bits and 12 zero bits.
void BCH_4bits_m13(const unsigned char* data, unsigned char* ecc, int dataLen, int eccLen);

// The code behind BCH_4bits_m13 (t = 4), for checking and correcting.
const bch::BchCode& Bch4M13Code();
