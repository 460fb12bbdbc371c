// Arithmetic in a binary extension field GF(2^m): the field polynomial (bit
// m set), a generator element alpha and the three tables of size = 2^m
// entries the codes look things up in:
//   - the elements 0 .. size - 1 in order;
//   - the antilog table: entry i = alpha^i for i = 0 .. size - 2, and entry
//     size - 1 = alpha^(size - 1) = 1 again;
//   - the log table: entry alpha^i = i for i = 1 .. size - 1 (so entry 1
//     holds size - 1, not 0), entry 0 = 1 (zero has no logarithm; callers
//     test for zero first).
// Products through the tables wrap the exponent sum modulo size - 1, so
// log(1) = size - 1 acts as 0 there.
//
// The Reed-Solomon engine (ReedSolomon.h) keeps one of these for its field
// and builds its generator polynomial and product rows from it.
#pragma once

#include <cstdint>
#include <vector>

class BinaryGaloisField {
public:
    static constexpr uint32_t kMinDegree = 2;
    static constexpr uint32_t kMaxDegree = 16;

    // The default primitive polynomial of each degree 2 .. 16 (0 outside).
    static uint32_t DefaultPolynomial(uint32_t degree);

    // The field of the given degree with its default polynomial.
    BinaryGaloisField(uint32_t degree, uint32_t generator);
    // Throws std::invalid_argument for a degree outside 2 .. 16, a
    // polynomial not of that degree, or a generator that is zero, not in the
    // field or not primitive (its powers do not reach every non-zero element).
    BinaryGaloisField(uint32_t degree, uint32_t polynomial, uint32_t generator);

    uint32_t Polynomial() const { return m_poly; }
    uint32_t Generator() const { return m_generator; }
    uint32_t Size() const { return m_size; }
    uint32_t Degree() const { return m_degree; }

    uint32_t Element(uint32_t i) const { return m_element[i]; }
    uint32_t Antilog(uint32_t i) const { return m_antilog[i]; }
    uint32_t Log(uint32_t x) const { return m_log[x]; }

    // The carry-less product of b and the low 16 bits of a, reduced modulo
    // the field polynomial (no table).
    uint32_t Multiply(uint32_t a, uint32_t b) const;
    // The product through the log and antilog tables (both below size).
    uint32_t Mul(uint32_t a, uint32_t b) const {
        if (a == 0 || b == 0) return 0;
        return m_antilog[(uint32_t{m_log[a]} + m_log[b]) % (m_size - 1)];
    }
    // alpha^i: antilog[i mod (size - 1)].
    uint32_t AlphaFromIndex(uint32_t i) const { return m_antilog[i % (m_size - 1)]; }
    // The degree of x as a polynomial over GF(2): the index of its highest
    // set bit (0 for 0 and 1).
    static uint32_t Order(uint32_t x);

private:
    uint32_t m_poly;
    uint32_t m_generator;
    uint32_t m_size;
    uint32_t m_degree;
    std::vector<uint16_t> m_element, m_antilog, m_log;
};
