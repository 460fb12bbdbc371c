// The codecs that run on every generated page, against a memcpy of the same
// bytes: BCH GF(2^13) t = 4 (both bit orders) and t = 8, GF(2^14) t = 8 and
// the bit-serial BCH encoder the 64-bit-step one replaced, over 512 bytes;
// Reed-Solomon over GF(2^9) and GF(2^10), Hamming (EccGen3, the XSR code
// ECC_GenM, GetECC, NANDCalcSwEcc) over 512 bytes; CRC-32 over 4 KiB and
// the bad-block page CRC over 2 KiB.
// Throughput is message bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Bch.h"
#include "BootRomEcc.h"
#include "MonahansEcc.h"
#include "BchReference.h"
#include "Crc.h"
#include "Hamming.h"
#include "IceraEcc.h"
#include "Imx28Ecc.h"
#include "Imx51Ecc.h"
#include "MtkSpareEcc.h"
#include "ReedSolomon.h"
#include "NandSwEcc.h"
#include "PocketMoryEcc.h"
#include "MtdTable.h"
#include "FrameEcc.h"
#include "SectorRs.h"
#include "TellwickeEcc.h"
#include "XqimCodes.h"
#include "XsrEcc.h"

namespace {

std::vector<uint8_t> Data(size_t n) {
    std::mt19937 rng(2026);
    std::vector<uint8_t> d(n);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    return d;
}

bch::Descriptor Bch512(uint32_t m, uint32_t poly, uint32_t t, bch::BitOrder order) {
    const uint32_t r = m * t;
    return {m, poly, t, false, 512 * 8, 0, order, order, bch::ByteOrder::kInOrder, (r + 7) / 8, 0, false, false, false};
}

void Bch(benchmark::State& state, bch::Descriptor d) {
    const bch::Code code(d);
    const std::vector<uint8_t> data = Data(512);
    uint8_t parity[bch::Code::kMaxFieldBytes];
    for (auto _ : state) {
        code.Encode(data.data(), parity);
        benchmark::DoNotOptimize(parity);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK_CAPTURE(Bch, gf13_t4_msb, Bch512(13, bch::codes::kPoly13A, 4, bch::BitOrder::kMsbFirst));
BENCHMARK_CAPTURE(Bch, gf13_t4_lsb, Bch512(13, bch::codes::kPoly13A, 4, bch::BitOrder::kLsbFirst));
BENCHMARK_CAPTURE(Bch, gf13_t8_msb, Bch512(13, bch::codes::kPoly13A, 8, bch::BitOrder::kMsbFirst));
BENCHMARK_CAPTURE(Bch, gf14_t8_msb, Bch512(14, bch::codes::kPoly14, 8, bch::BitOrder::kMsbFirst));

// The spare-area sector code of the UBI header pages: 512 data bytes and
// nine spare bytes over GF(2^14), t = 4.
void BchSectorGf14(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(512);
    const uint8_t spare[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t parity[7];
    bch::M14T4Spare9();
    for (auto _ : state) {
        bch::EncodeSectorSpare9(data.data(), spare, parity);
        benchmark::DoNotOptimize(parity);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK(BchSectorGf14);

// The two conventions of the GF(2^13) t = 8 code on the partition schemes'
// generated pages: 512 bytes in order, and the byte-pair order with three
// spare bytes (515 bytes, each bit 0 first).
void BchM13T8Msb512(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(512);
    uint8_t parity[13];
    bch::M13T8Msb512();
    for (auto _ : state) {
        bch::EncodeM13T8Msb512(data.data(), parity);
        benchmark::DoNotOptimize(parity);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK(BchM13T8Msb512);

void BchM13T8Swapped515(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(512);
    const uint8_t spare[3] = {0xFF, 0xFF, 0xFF};
    uint8_t parity[13];
    bch::M13T8Swapped515();
    for (auto _ : state) {
        bch::EncodeM13T8Swapped515(data.data(), spare, parity);
        benchmark::DoNotOptimize(parity);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 515);
}
BENCHMARK(BchM13T8Swapped515);

// The i.MX51 sector codes: inverted 16-bit words, t = 8 over 524 bytes and
// t = 4 over 520.
void Imx51SectorCode(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(imx51::kSectorMessage);
    uint8_t code[imx51::kSectorCodeBytes];
    imx51::SectorCode();
    for (auto _ : state) {
        imx51::EncodeSector(data.data(), code);
        benchmark::DoNotOptimize(code);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * imx51::kSectorMessage);
}
BENCHMARK(Imx51SectorCode);

void Imx51TableCode(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(imx51::kTableMessage);
    uint8_t code[imx51::kTableCodeBytes];
    imx51::TableCode();
    for (auto _ : state) {
        imx51::EncodeTable(data.data(), code);
        benchmark::DoNotOptimize(code);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * imx51::kTableMessage);
}
BENCHMARK(Imx51TableCode);

void BchBitSerial(benchmark::State& state, uint32_t t) {
    const bch::BchCode code(13, bch::codes::kPoly13A, t);
    const std::vector<uint8_t> data = Data(512);
    uint8_t parity[bch::BchCode::kMaxParityBits / 8];
    for (auto _ : state) {
        testref::BitSerialEncode(code, data.data(), 4096, parity);
        benchmark::DoNotOptimize(parity);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK_CAPTURE(BchBitSerial, gf13_t4, 4u);
BENCHMARK_CAPTURE(BchBitSerial, gf13_t8, 8u);

void ReedSolomon(benchmark::State& state, rs::Descriptor d) {
    const rs::Code code(d);
    const std::vector<uint8_t> data = Data(d.messageBytes);
    uint8_t parity[rs::Code::kMaxOutBytes];
    for (auto _ : state) {
        code.Encode(data.data(), parity);
        benchmark::DoNotOptimize(parity);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.messageBytes);
}
// 512 bytes cut into 9-bit symbols; 512 bytes one per 10-bit symbol.
constexpr rs::Descriptor kRs9 = [] {
    rs::Descriptor d = rs::codes::kGf9Sector;
    d.messageBytes = 512;
    return d;
}();
constexpr rs::Descriptor kRs10 = [] {
    rs::Descriptor d = rs::codes::kGf10Chunk8;
    d.messageBytes = 512;
    return d;
}();
BENCHMARK_CAPTURE(ReedSolomon, gf9_8roots, kRs9);
BENCHMARK_CAPTURE(ReedSolomon, gf10_8roots, kRs10);
// The OKNFS system block's 520-byte chunk code (roots alpha^0 .. alpha^5).
BENCHMARK_CAPTURE(ReedSolomon, gf10_6roots_chunk520, rs::codes::kGf10Chunk6);
// The mixed-style scheme's table chunk code (512 data bytes, P0 first, LSB first).
BENCHMARK_CAPTURE(ReedSolomon, gf10_8roots_table512, rs::codes::kGf10Table512);

void HammingEccGen3(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(512);
    uint8_t ecc[3];
    for (auto _ : state) {
        const hamming::Sums s = hamming::Sum(data.data(), 512);
        hamming::Place(hamming::kEccGen3Inverted, &s, ecc);
        benchmark::DoNotOptimize(ecc);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK(HammingEccGen3);

// ECC_Hamming_3BYTE of a 512-byte table page sector on a 16-bit bus.
void Hamming3Byte16(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(512);
    uint8_t ecc[3];
    for (auto _ : state) {
        hamming::Hamming3Byte(data.data(), ecc, 2);
        benchmark::DoNotOptimize(ecc);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK(Hamming3Byte16);

// The first-generation i.MX NFC code of a 512-byte table page sector.
void NfcHamming512(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(512);
    for (auto _ : state) {
        uint32_t e = make_ecc_512byte(data.data());
        benchmark::DoNotOptimize(e);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK(NfcHamming512);

// The VQX table pages' 16-bit code: the eight codes of a 2048-byte main area.
void VqxPageCodes(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(2048);
    uint16_t codes[8];
    for (auto _ : state) {
        for (uint32_t m = 0; m < 8; ++m) codes[m] = hamming::Vqx16(data.data() + 256 * m);
        benchmark::DoNotOptimize(codes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}
BENCHMARK(VqxPageCodes);

// One Linux-MTD table page of a 2048 + 64-byte page with a few bad blocks:
// the page, four sector codes (calc_ecc) and the sector order, the work per
// socket of every generated table page.
void MtdTablePage(benchmark::State& state) {
    std::vector<uint8_t> page(2112);
    const BadBlockMgr::BadBlkTable bad[] = {{5, 0}, {700, 0}, {4095, 0}};
    for (auto _ : state) {
        mtdbbt::BuildTablePage(mtdbbt::kPrimary, page.data(), 2112, 2048, bad, 3, false);
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}
BENCHMARK(MtdTablePage);

// The i.MX28 BCH-8 chunk code over one 512-byte chunk, and one DBBT page of
// 2112 bytes (its four chunks), the work of every page the scheme generates.
void Imx28Chunk(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(512);
    uint8_t ecc[imx28::kChunkEcc];
    for (auto _ : state) {
        imx28::ChunkEcc(data.data(), 512, ecc);
        benchmark::DoNotOptimize(ecc);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK(Imx28Chunk);

void Imx28Page(benchmark::State& state) {
    std::vector<uint8_t> page = Data(2112);
    for (auto _ : state) {
        imx28::EncodePage(page.data(), 2112);
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2110);
}
BENCHMARK(Imx28Page);

// The MediaTek spare code of one 2048-byte page (four sectors' codes and
// the checksum), the work of every page the MediaTek schemes generate.
void MtkSpareArea(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(2048);
    std::vector<uint8_t> spare(64, 0xFF);
    const mtkecc::SpareCode code(mtkecc::Variant::kB, 2048, 64, 1);
    for (auto _ : state) {
        code.SetSpareAreaValues(data.data(), spare.data(), false, 0);
        benchmark::DoNotOptimize(spare.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}
BENCHMARK(MtkSpareArea);
// The modem layouts' fragment codes over one 528-byte fragment: the 14-bit
// line and column code and the BCH-4 code over GF(2^13) 0x25AF.
void IceraFragmentCode(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(icera::kFragmentBytes);
    for (auto _ : state) {
        uint16_t code = icera::mphalnand_ECCCalculate(data.data());
        benchmark::DoNotOptimize(code);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * icera::kFragmentBytes);
}
BENCHMARK(IceraFragmentCode);

void IceraBch4(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(icera::kFragmentBytes);
    uint8_t code[icera::kCode8Bytes];
    for (auto _ : state) {
        icera::CalculateParity(icera::kFragmentBytes, data.data(), code);
        benchmark::DoNotOptimize(code);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * icera::kFragmentBytes);
}
BENCHMARK(IceraBch4);

// The Monahans table page codes: the 6-byte code and the two 3-byte codes of
// a 512-byte sector, and the boot ROM's BCH over its 2080 bytes.
void Monahans6Byte(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(512);
    uint8_t ecc[6];
    for (auto _ : state) {
        ECC_Monahans_6BYTE(data.data(), ecc, 1);
        benchmark::DoNotOptimize(ecc);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK(Monahans6Byte);

void MonahansAtmel(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(512);
    uint8_t ecc[6];
    for (auto _ : state) {
        ECC_Monahans_2_3BByte(data.data(), ecc);
        benchmark::DoNotOptimize(ecc);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK(MonahansAtmel);

void BootRomBch(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(kBootRomDataBytes);
    uint8_t ecc[kBootRomEccBytes];
    CalBootRomEcc(data.data(), ecc);  // the code is built on the first call
    for (auto _ : state) {
        CalBootRomEcc(data.data(), ecc);
        benchmark::DoNotOptimize(ecc);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBootRomDataBytes);
}
BENCHMARK(BootRomBch);

// The XSR sector code (16-bit form) and the GBBM2.2 spare code.
void XsrEccGenM16(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(512);
    uint8_t ecc[3];
    for (auto _ : state) {
        ECC_GenM(ecc, data.data(), 0);
        benchmark::DoNotOptimize(ecc);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK(XsrEccGenM16);

void Gbbm22GetEcc(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(512);
    uint8_t ecc[4];
    for (auto _ : state) {
        GetECC(data.data(), ecc);
        benchmark::DoNotOptimize(ecc);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK(Gbbm22GetEcc);

// The FlashFX Pro 3.3 header pages' sector code.
void NandSwEcc(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(512);
    uint8_t ecc[3];
    for (auto _ : state) {
        NANDSwEccStore(data.data(), ecc);
        benchmark::DoNotOptimize(ecc);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK(NandSwEcc);

void Crc32(benchmark::State& state) {
    const crc::Crc engine(crc::params::kCrc32);
    const std::vector<uint8_t> data = Data(4096);
    for (auto _ : state) {
        uint32_t v = engine.Compute(data.data(), 4096);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(Crc32);

void Crc16TablePage(benchmark::State& state) {
    const crc::Crc engine(crc::params::kCrc16_8005Init4F4E);
    const std::vector<uint8_t> data = Data(2020);
    for (auto _ : state) {
        uint32_t v = engine.Compute(data.data(), 2020);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2020);
}
BENCHMARK(Crc16TablePage);
// The bad-block page CRC (the table loop calc_crc) over a 2048-byte main area.
void PageCrc(benchmark::State& state) {
    uint32_t table[256];
    crc32_init(table);
    const std::vector<uint8_t> data = Data(2048);
    for (auto _ : state) {
        uint32_t v = calc_crc(table, data.data(), 2048);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}
BENCHMARK(PageCrc);

// The XQIM page's four spare chunks (sector code, "AFM", half-sector
// parity) of a 2048 + 64 page, and its word CRC over a 2044-byte table.
void XqimSpareChunks(benchmark::State& state) {
    std::vector<uint8_t> page = Data(2112);
    std::vector<uint8_t> scratch(512);
    for (auto _ : state) {
        xqim::SetSpareChunks(page.data(), 2048, 64, scratch.data());
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}
BENCHMARK(XqimSpareChunks);

void XqimWordCrc(benchmark::State& state) {
    const std::vector<uint8_t> data = Data(2044);
    for (auto _ : state) {
        uint32_t v = xqim::crc32word(data.data(), 2044);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2044);
}
BENCHMARK(XqimWordCrc);

// The PocketMory generated page's spare area (MakeSpareData): four sector
// parities and the work block's, GF(2^13) t = 4 times (x + 1), 53 bits.
void PocketMorySpare(benchmark::State& state) {
    std::vector<uint8_t> page = Data(2112);
    for (auto _ : state) {
        pocketmory::MakeSpareData(page.data(), 2048, page.data() + 2048, 64, pocketmory::kKindContext);
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}
BENCHMARK(PocketMorySpare);

// The Tellwicke2 management page's 24-bit code over one 128-byte half, and
// over one 4-byte table address.
void TellwickeEcc24(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> data = Data(n);
    uint32_t v = 0;
    for (auto _ : state) {
        v = tellwicke::Ecc24(data.data(), static_cast<uint8_t>(n));
        benchmark::DoNotOptimize(v);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(TellwickeEcc24)->Arg(128)->Arg(4);

void Memcpy(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> data = Data(n);
    std::vector<uint8_t> out(n);
    for (auto _ : state) {
        std::memcpy(out.data(), data.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(Memcpy)->Arg(512)->Arg(4096);
BENCHMARK(Memcpy)->Arg(4)->Arg(128);  // the sizes of the Tellwicke2 code

}  // namespace

BENCHMARK_MAIN();
