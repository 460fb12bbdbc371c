// The boot ROM's BCH code as a descriptor of the shared core.
#include "BootRomEcc.h"

const bch::Code& BootRomCode() {
    // A function-local static: built on the first call whatever the order
    // of static initialisation, and never again.
    static const bch::Code code(bch::codes::kM15T16BootRom);
    return code;
}

void CalBootRomEcc(const uint8_t* data, uint8_t* ecc) { BootRomCode().Encode(data, ecc); }
