// Reed-Solomon codes over GF(2^m), encode only (nothing in the system
// decodes): one table-driven encoder and a descriptor of each on-flash
// framing (how the message bytes become symbols, how the parity symbols
// become bytes).
//
// A code is given by the field (m, the primitive polynomial with bit m set),
// the first consecutive root fcr, the primitive element alpha^prim and the
// number of roots nroots: g(x) = product over i = 0 .. nroots-1 of
// (x - alpha^(prim (fcr + i))), as libfec's init_rs_int takes them. The
// message symbols are the coefficients of the message polynomial, symbol 0
// the highest degree; the parity symbols are the remainder of m(x) x^nroots
// divided by g(x), parity[0] the coefficient of x^(nroots-1).
#pragma once

#include <cstdint>
#include <vector>

#include "BinaryGaloisField.h"

namespace rs {

class RsCode {
public:
    static constexpr uint32_t kMaxRoots = 64;

    // Throws std::invalid_argument for m outside 2..16, a polynomial that is
    // not primitive of degree m, fcr or prim outside the field, prim not
    // prime to 2^m - 1, or nroots outside 1 .. 2^m - 2.
    RsCode(uint32_t m, uint32_t poly, uint32_t fcr, uint32_t prim, uint32_t nroots);

    uint32_t M() const { return m_m; }
    uint32_t Roots() const { return m_nroots; }
    uint32_t N() const { return m_n; }  // 2^m - 1

    // The parity of k message symbols (each below 2^m) into parity[0..nroots-1].
    void Encode(const uint16_t* msg, uint32_t k, uint16_t* parity) const;
    // The same continued from the register reg (the parity so far), for a
    // message fed in pieces.
    void Continue(const uint16_t* msg, uint32_t k, uint16_t* reg) const;

    // Field arithmetic (for tests): alpha^e, log of x != 0, product; g's
    // coefficient of x^i (0 <= i <= nroots).
    uint32_t Exp(uint32_t e) const { return m_field.AlphaFromIndex(e); }
    uint32_t Log(uint32_t x) const { return m_field.Log(x); }
    uint32_t Mul(uint32_t a, uint32_t b) const { return m_field.Mul(a, b); }
    uint32_t Generator(uint32_t i) const { return m_gen[i]; }
    // The field (alpha = x), whose tables the code is built from.
    const BinaryGaloisField& Field() const { return m_field; }

private:
    template <uint32_t W>
    void Run(const uint16_t* msg, uint32_t k, uint64_t* reg) const;

    uint32_t m_m, m_n, m_nroots, m_words = 0;
    BinaryGaloisField m_field;
    std::vector<uint16_t> m_gen;   // g(x), index = degree, monic
    std::vector<uint64_t> m_rows;  // per feedback value: the register change, 16-bit lanes
};

// How bytes follow each other.
enum class ByteOrder {
    kInOrder,       // 0, 1, 2, 3, ...
    kPairSwapped,   // 1, 0, 3, 2, ... (16-bit words, low byte first)
    kQuadReversed,  // 3, 2, 1, 0, 7, 6, ... (32-bit words reversed)
};

// One on-flash framing.
struct Descriptor {
    uint32_t m, poly, fcr, prim, nroots;
    // Message: messageBytes bytes, taken in `in` order, complemented when
    // invertIn, read as one bit stream (each byte's bits from bit 0 up, or
    // from bit 7 down with streamMsbFirst) and cut into symbols of `cut`
    // bits (the last one filled with zeros); stream bit j of a symbol is
    // symbol bit j, or bit m - 1 - j with symbolReversed.
    uint32_t messageBytes;
    ByteOrder in;
    bool invertIn;
    bool streamMsbFirst;
    uint32_t cut;
    bool symbolReversed;
    // Parity: leadBits zero bits, then parity[0] .. parity[nroots-1], each
    // from its top bit down (paritySymbolMsbFirst) or from bit 0 up; the
    // stream fills bytes from bit 7 down (parityBytesMsbFirst) or from bit 0
    // up; outBytes bytes (trailing bits 0), stored in `out` order,
    // complemented when invertOut. With parityLowFirst the parity symbols
    // go out the other way round: the coefficient of x^0 first.
    uint32_t leadBits;
    bool paritySymbolMsbFirst;
    bool parityBytesMsbFirst;
    ByteOrder out;
    bool invertOut;
    uint32_t outBytes;
    bool parityLowFirst = false;
};

class Code {
public:
    static constexpr uint32_t kMaxOutBytes = 64;

    // Throws std::invalid_argument for a framing that does not fit: a cut
    // wider than m, parity longer than outBytes, a byte order that does not
    // divide the byte counts, a codeword longer than 2^m - 1 symbols.
    explicit Code(const Descriptor& d);

    const Descriptor& Desc() const { return m_d; }
    const RsCode& Core() const { return m_code; }
    uint32_t Symbols() const { return m_symbols; }

    // The message symbols of the message bytes (Symbols() of them).
    void Symbolize(const uint8_t* msg, uint16_t* symbols) const;
    // The parity bytes (outBytes) of the message bytes.
    void Encode(const uint8_t* msg, uint8_t* out) const;
    // The parity bytes of parity symbols (for tests and cross-checks).
    void Pack(const uint16_t* parity, uint8_t* out) const;

private:
    template <typename Sink>
    void ForEachSymbol(const uint8_t* msg, Sink&& sink) const;

    Descriptor m_d;
    RsCode m_code;
    uint32_t m_symbols;
    std::vector<uint16_t> m_symbolOf;  // cut-bit stream value -> symbol
    uint8_t m_byteMap[256];            // a message byte as it enters the stream (LSB first)
};

// The framings of the coming schemes.
namespace codes {
// A 519-byte sector message over GF(2^9) x^9 + x^4 + 1, roots alpha^1 ..
// alpha^8: bytes complemented, a bit stream from bit 0 up cut into 9-bit
// symbols; parity r7 first, each from bit 0 up, bytes filled from bit 0 up,
// nine bytes complemented.
constexpr Descriptor kGf9Sector{9, 0x211, 1, 1, 8, 519, ByteOrder::kInOrder, true, false, 9, false,
                                0, false, false, ByteOrder::kInOrder, true, 9};
// A 518-byte chunk message over GF(2^10) x^10 + x^3 + 1, roots alpha^1 ..
// alpha^8: one byte per symbol in 16-bit little-endian word order; the
// parity symbols as an 80-bit string (r7 first, top bits first) cut into
// five 16-bit words stored low byte first.
constexpr Descriptor kGf10Chunk8{10, 0x409, 1, 1, 8, 518, ByteOrder::kPairSwapped, false, false, 8, false,
                                 0, true, true, ByteOrder::kPairSwapped, false, 10};
// A 520-byte chunk over GF(2^10) with roots alpha^0 .. alpha^5: each group
// of four bytes reversed, byte bit n as symbol bit 9 - n; four zero bits,
// then each parity symbol from bit 0 up, packed from bit 7 down into 8 bytes.
constexpr Descriptor kGf10Chunk6{10, 0x409, 0, 1, 6, 520, ByteOrder::kQuadReversed, false, false, 8, true,
                                 4, false, true, ByteOrder::kInOrder, false, 8};
// The 512 data bytes of a 528-byte table chunk over the field and roots of
// kGf10Chunk8: one byte per symbol in order; the eight parity symbols from
// the coefficient of x^0 up, each from bit 0 up, as one bit stream filling
// ten bytes from bit 0 up.
constexpr Descriptor kGf10Table512{10, 0x409, 1, 1, 8, 512, ByteOrder::kInOrder, false, false, 8, false,
                                   0, false, false, ByteOrder::kInOrder, false, 10, true};
}  // namespace codes

}  // namespace rs
