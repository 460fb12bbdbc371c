// Device definition of this build: the tables of the H9DA4GH2GJBMCR in its
// FBGA137 package on adapter 380, and AlgoCreate.
#include "HYN_H9DA4GH2GJBMCR_FBGA137_W380.h"

#include "FlashAlg.h"
#include "StdNand.h"

namespace HYN_H9DA4GH2GJBMCR_FBGA137_W380 {

namespace {

// Geometry.
constexpr uint32_t kBlocks = 4096;
constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kMainWords = 1024;
constexpr uint32_t kSpareWords = 64;
constexpr uint32_t kBlockWords = kPagesPerBlock * (kMainWords + kSpareWords);  // 0x11000
constexpr uint32_t kDeviceWords = kBlocks * kBlockWords;

static_assert(kBlockWords == 0x11000);
static_assert(kDeviceWords == 0x11000000);

// Pins of the NAND parameters (function codes of the pin table).
constexpr uint32_t kPinCE = 8;
constexpr uint32_t kPinWE = 10;
constexpr uint32_t kPinOE = 187;
constexpr uint32_t kPinALE = 188;
constexpr uint32_t kPinCLE = 189;

struct UsedPin {
    uint32_t index;
    DEVPINS pin;
};

// The used entries of the pin table; every other entry is {31, 0}.
constexpr UsedPin kUsedPins[] = {
    {2, {kPinOE, 1}},   {3, {kPinCLE, 1}},  {4, {1, 10}},      {5, {kPinCE, 1}},   {6, {kPinWE, 1}},
    {12, {12, 1}},      {13, {kPinALE, 1}}, {14, {3, 11}},
    {104, {35, 4}},     {105, {37, 4}},     {106, {102, 4}},   {107, {39, 4}},     {110, {32, 4}},
    {111, {33, 4}},     {112, {34, 4}},     {113, {98, 4}},    {114, {1, 10}},     {115, {38, 4}},
    {116, {101, 4}},    {117, {103, 4}},    {121, {96, 4}},    {122, {97, 4}},     {123, {99, 4}},
    {124, {100, 4}},    {125, {3, 11}},     {126, {36, 4}},
};
static_assert(std::size(kUsedPins) == 26);

constexpr std::array<DEVPINS, kNumPinEntries> MakePins() {
    std::array<DEVPINS, kNumPinEntries> pins{};
    for (DEVPINS& p : pins) p = DEVPINS_UNUSED;
    for (const UsedPin& u : kUsedPins) pins[u.index] = u.pin;
    return pins;
}

}  // namespace

constexpr DEVPARMS kDevParms = {
    1,           // reserved0
    380,         // adapterNum
    0x6400,      // reserved1
    0x00AD,      // id1
    0x00BC,      // id2
    16,          // busWidth
    0,           // reserved2
    kDeviceWords,
    kBlocks,     // numSectors: one sector per block
    kNumPinEntries,
    {180, 800, 175},
    0,           // reserved3
    3000,        // eraseTimeout
    500,         // programTimeout
    3,           // reserved4
    DEVPARMS_BBMARK_GIVEN | 0,  // mark in spare word 0
    DEVFLAG1_LARGE_PAGE,
    0,           // flags2
    0,           // flags3
    {0, 0, 0, 0, 0},
};

constexpr std::array<DEVSECTORS, kNumSectorEntries> kDevSectors = {{
    {0, kBlockWords - 1},
    {kDeviceWords - kBlockWords, kDeviceWords - 1},
}};
static_assert(kDevSectors[0].end == 0x10FFF);
static_assert(kDevSectors[1].start == 0x10FEF000 && kDevSectors[1].end == 0x10FFFFFF);

constexpr std::array<DEVPINS, kNumPinEntries> kDevPins = MakePins();

constexpr StdNandParamsPins kNandParamsPins = {
    kBlocks,         // devBlocks
    kBlocks,         // imageBlocks
    kPagesPerBlock,  // pagesPerBlock
    80,              // badBlocksMax
    kMainWords,      // mainWords
    kSpareWords,     // spareWords
    3,               // aleStyle
    300,             // readTimeout
    500,             // resetTimeout
    kPinWE,
    kPinOE,
    kPinALE,
    kPinCLE,
    kPinCE,
    0,               // pinSE
    nullptr,         // bbSchemeSetting: "Bad block handling type"
    0,               // hostBlockOffset
    0,               // reserved
    0,               // waitStates
};

DEVPARMS devParms = kDevParms;
std::array<DEVSECTORS, kNumSectorEntries> devSectors = kDevSectors;
std::array<DEVPINS, kNumPinEntries> devPins = kDevPins;
StdNandParamsPins nandParamsPins = kNandParamsPins;

void TablesRestore() {
    devParms = kDevParms;
    devSectors = kDevSectors;
    devPins = kDevPins;
    nandParamsPins = kNandParamsPins;
}

}  // namespace HYN_H9DA4GH2GJBMCR_FBGA137_W380

KVAlgorithm* AlgoCreate() {
    namespace dev = HYN_H9DA4GH2GJBMCR_FBGA137_W380;
    dev::TablesRestore();
    StdNand* alg = StdNand::CreateObj(&dev::devParms, dev::devPins.data(), dev::devSectors.data(),
                                      &dev::nandParamsPins, 0, 0, 0, 0, 0, false);
    if (alg == nullptr) return nullptr;
    return static_cast<FlashAlg*>(alg);
}
