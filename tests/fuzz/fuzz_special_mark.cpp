// Fuzz target: the special bad-block-mark descriptor scan of the NAND
// algorithm (StdNand::SpecialBBmarkCompare) over arbitrary descriptors and
// spare words, on the simulated programmer.
//
// Input: a flags byte (bit 0: the job sets "Bad Block Flag Type" 1, bit 1:
// it also gives "Special BB flag", whose value is the next two bytes), a
// descriptor length byte (modulo 65: at most one entry per spare word),
// that many 16-bit descriptor entries (any value, end markers anywhere or
// none; a list shorter than the spare area gets the end marker after it),
// then socket 0's spare area of one page as
// 16-bit words (the rest reads erased; the other sockets' pages are
// erased). Numbers are little-endian. The algorithm reads the page's spare
// area as its power-up scan does and walks the descriptor. The run must end
// in the system's own error through the host or with the walk inside the
// spare area: the sanitizers silent and no platform rule broken.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "DevParms.h"
#include "FlashAlg.h"
#include "HYN_H9DA4GH2GJBMCR_FBGA137_W380.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "SimBoard.h"
#include "SimHost.h"
#include "SimNand.h"
#include "SimOse.h"
#include "SimProgrammer.h"
#include "SpecialBBMark.h"
#include "StdNand.h"
#include "Violations.h"

namespace {

namespace dev = HYN_H9DA4GH2GJBMCR_FBGA137_W380;

constexpr uint32_t kBlocks = 16;
constexpr uint32_t kBlock = 9;
constexpr uint32_t kMainWords = 1024;
constexpr uint32_t kPageWords = 1088;

// The address phase of a mark read, as the power-up scan makes it (a member
// the algorithm keeps to itself; named through a class that never exists).
struct ScanAccess : StdNand {
    using StdNand::MarkAddressPhase;
};
constexpr auto kMarkAddressPhase = &ScanAccess::MarkAddressPhase;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_special_mark: %s\n", what.c_str());
    std::abort();
}

// The programmer, the algorithm initialised and the devices powered, once.
struct Rig {
    sim::SimHost host;
    DEVPARMS parms{};
    StdNandParamsPins nand{};
    StdNand* alg = nullptr;

    Rig() {
        sim::SimOse::Reset();
        sim::ResetCore();
        host.Reset();
        LM_Phapi::ResetGlobalState();
        sim::Violations::Clear();
        sim::ProgrammerConfig c;
        for (auto& s : c.sockets) s.geometry.blocks = kBlocks;
        sim::Programmer().Reset(c, host);
        theLM_Phapi.LMRegisterAPI(&host);
        StdNand::TvxDisabledReset();
        dev::TablesRestore();
        parms = dev::kDevParms;
        nand = dev::kNandParamsPins;
        nand.devBlocks = nand.imageBlocks = kBlocks;
        nand.badBlocksMax = 8;
        host.SetDeviceBlocks(kBlocks);
        host.SetNumber("Bad block handling type", 1);
        alg = StdNand::CreateObj(&parms, dev::devPins.data(), dev::devSectors.data(), &nand, 0, 0, 0, 0, 0, false);
        if (alg == nullptr) Fail("no algorithm");
        static_cast<FlashAlg*>(alg)->ProgApiPtrSet(&host);
        alg->Initialize();
        host.SupplySet0(330, 0);
        host.SupplySet2(330, 0);
        host.SupplyEnable(1, 0);
        if (alg->ResetDevice() != 0) Fail("device reset failed");
        if (sim::Violations::Count() != 0) Fail("platform at set-up: " + sim::Violations::Describe());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    size_t at = 0;
    auto u8 = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    auto u16 = [&]() -> uint16_t { return static_cast<uint16_t>(u8() | (u8() << 8)); };

    const uint8_t flags = u8();
    rig.host.Remove("Bad Block Flag Type");
    rig.host.Remove("Special BB flag");
    if ((flags & 1) != 0) rig.host.SetNumber("Bad Block Flag Type", 1);
    if ((flags & 2) != 0) rig.host.SetNumber("Special BB flag", u16());
    // Up to one entry per spare position; a shorter list ends with the end
    // marker after its entries, as every descriptor does.
    std::vector<uint16_t> descriptor(u8() % (kPageWords - kMainWords + 1));
    for (uint16_t& e : descriptor) e = u16();
    if (descriptor.size() < kPageWords - kMainWords) descriptor.push_back(SBBM_END);
    std::vector<uint16_t> page(kPageWords, 0xFFFF);
    for (uint32_t k = kMainWords; k < kPageWords && at + 1 < size; ++k) page[k] = u16();
    rig.host.ClearCalls();
    for (int d = 0; d < 4; ++d) sim::Programmer().Package(d)->PokePage(0, kBlock, 0, d == 0 ? page : std::vector<uint16_t>(kPageWords, 0xFFFF));

    NANDHardwareAPI& drv = *rig.alg->Driver();
    drv.PinSet(8, PIN_LEVEL_LOW);
    const uint32_t devs[4] = {kBlock, kBlock, kBlock, kBlock};
    try {
        // As the power-up scan reads a mark page: the address phase at the
        // spare area's first word, the wait, the read command again.
        (rig.alg->*kMarkAddressPhase)(devs, 0, kMainWords);
        if (rig.alg->BusyWait(300, AlgorithmTypes::DEV_OP_READ, 0, true) != 0) Fail("read timed out");
        drv.CommandCycle(0x00);
        drv.CompareValueSet(0xFFFF);
        drv.SetDataPins(0xFFFF, true);
        // The buffer holds exactly the entries: a walk past them (or past the
        // spare area) is an overrun the sanitizer reports.
        (void)rig.alg->SpecialBBmarkCompare(descriptor.data());
    } catch (const sim::HostError&) {
        // The system's own answer (the special flag missing).
    }
    drv.PinSet(8, PIN_LEVEL_HIGH);
    if (sim::Violations::Count() != 0) Fail("platform: " + sim::Violations::Describe());
    sim::SimOse::ClearConsole();
    return 0;
}
