// GF(2^m) arithmetic: the tables built from the generator's powers.
#include "BinaryGaloisField.h"

#include <stdexcept>

namespace {

// Primitive polynomials of degree 2 .. 16, bit m set.
constexpr uint32_t kDefaultPolynomials[BinaryGaloisField::kMaxDegree + 1] = {
    0, 0, 7, 11, 19, 37, 67, 137, 285, 529, 1033, 2053, 4179, 8219, 17475, 32771, 69643,
};

}  // namespace

uint32_t BinaryGaloisField::DefaultPolynomial(uint32_t degree) {
    return degree <= kMaxDegree ? kDefaultPolynomials[degree] : 0;
}

uint32_t BinaryGaloisField::Order(uint32_t x) {
    uint32_t order = 0;
    while ((x >>= 1) != 0) ++order;
    return order;
}

BinaryGaloisField::BinaryGaloisField(uint32_t degree, uint32_t generator)
    : BinaryGaloisField(degree, DefaultPolynomial(degree), generator) {}

BinaryGaloisField::BinaryGaloisField(uint32_t degree, uint32_t polynomial, uint32_t generator)
    : m_poly(polynomial), m_generator(generator), m_size(0), m_degree(degree) {
    if (degree < kMinDegree || degree > kMaxDegree) throw std::invalid_argument("GF degree outside 2..16");
    if (Order(polynomial) != degree) throw std::invalid_argument("GF field polynomial not of the degree");
    m_size = 1u << degree;
    if (generator == 0 || generator >= m_size) throw std::invalid_argument("GF generator not a non-zero element");
    m_element.resize(m_size);
    m_antilog.resize(m_size);
    m_log.assign(m_size, 0);
    for (uint32_t i = 0; i < m_size; ++i) m_element[i] = static_cast<uint16_t>(i);
    uint32_t x = 1;
    for (uint32_t i = 0; i + 1 < m_size; ++i) {
        // A repeat before every non-zero element was reached: a polynomial
        // that is not primitive, or a generator of smaller order.
        if (i > 0 && x == 1) throw std::invalid_argument("GF field polynomial or generator not primitive");
        m_antilog[i] = static_cast<uint16_t>(x);
        m_log[x] = static_cast<uint16_t>(i);
        x = Multiply(x, generator);
    }
    if (x != 1) throw std::invalid_argument("GF field polynomial or generator not primitive");
    m_antilog[m_size - 1] = 1;
    m_log[1] = static_cast<uint16_t>(m_size - 1);
    m_log[0] = 1;
}

uint32_t BinaryGaloisField::Multiply(uint32_t a, uint32_t b) const {
    a &= 0xFFFFu;
    uint64_t product = 0;
    for (uint32_t bit = 0; bit < 32 && (b >> bit) != 0; ++bit)
        if (((b >> bit) & 1u) != 0) product ^= uint64_t{a} << bit;
    for (uint32_t bit = 47; bit >= m_degree; --bit)
        if (((product >> bit) & 1u) != 0) product ^= uint64_t{m_poly} << (bit - m_degree);
    return static_cast<uint32_t>(product);
}
