// The i.MX51 sector codes on the shared BCH core.
#include "Imx51Ecc.h"

namespace imx51 {

const bch::InvertedWordCode& SectorCode() {
    static const bch::InvertedWordCode code(13, bch::codes::kPoly13A, 8, kSectorMessage, kSectorCodeBytes);
    return code;
}

const bch::InvertedWordCode& TableCode() {
    static const bch::InvertedWordCode code(13, bch::codes::kPoly13A, 4, kTableMessage, kTableCodeBytes);
    return code;
}

}  // namespace imx51
