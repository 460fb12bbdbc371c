// Binary BCH codes over GF(2^m): one parametrised core for every BCH sector
// code of the module, with a bit-order adapter for each on-flash layout.
//
// A code is given by m (2..15), the field's primitive polynomial (bit i =
// coefficient of x^i, bit m set) and the number of correctable bit errors
// t. Its generator g(x) is the product of the distinct minimal polynomials
// of alpha^1 .. alpha^2t; r = deg g parity bits (m x t for the usual
// parameters).
//
// Codeword. The message bits d_0 .. d_{k-1} (in the order the layout reads
// them from the data bytes) are the coefficients of x^{r+k-1} down to x^r,
// and the parity bits p_0 .. p_{r-1} those of x^{r-1} down to x^0: the parity
// is the remainder of M(x) x^r divided by g(x), highest coefficient first.
//
// Layout. The data bytes are read in address order, each most significant
// bit first (BitOrder::kMsbFirst) or least significant bit first; the
// parity bits fill parity bytes the same way, one of the two orders each,
// and the bits of the last parity byte after p_{r-1} are 0.
#pragma once

#include <cstdint>
#include <vector>

namespace bch {

enum class BitOrder { kMsbFirst, kLsbFirst };

struct Layout {
    BitOrder data = BitOrder::kMsbFirst;
    BitOrder parity = BitOrder::kMsbFirst;
};

class BchCode {
public:
    static constexpr uint32_t kMaxParityBits = 256;
    static constexpr uint32_t kWords = kMaxParityBits / 32;

    BchCode(uint32_t m, uint32_t primitivePoly, uint32_t t);

    uint32_t M() const { return m_m; }
    uint32_t T() const { return m_t; }
    uint32_t ParityBits() const { return m_r; }
    uint32_t ParityBytes() const { return (m_r + 7) / 8; }
    // Longest codeword in bits: 2^m - 1.
    uint32_t MaxCodewordBits() const { return m_n; }
    // Coefficient i of g(x), 0 <= i <= r.
    bool GeneratorCoefficient(uint32_t i) const;

    // The parity of dataBits message bits (of the bytes at data) into
    // ParityBytes() bytes at parity.
    void Encode(const uint8_t* data, uint32_t dataBits, uint8_t* parity, const Layout& layout = {}) const;

    // Corrects a codeword in place (data bits and parity bytes). Returns
    // the number of bits corrected (0..t), or -1 when the errors are beyond
    // the code's reach (nothing is changed then).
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
