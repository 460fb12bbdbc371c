/*
 * Supplies ready-made jobs for the bad-block schemes: each preset joins a scheme number, a
 * geometry index, the named settings the scheme asks for and a list of block numbers. The small
 * builders turn compact rows into name and value pairs, and Presets() assembles them once into a
 * constant table. Apply loads a preset's settings into a FuzzHost that has just been Reset, and
 * GeometryAt turns its index into the device the scheme is built on. TableScanJobs picks the
 * presets suited to a table scan, and ScanFromInput feeds such a scan with pages cut from the fuzz
 * input.
 */
#include "FuzzPresets.h"

#include "platform/Endian.h"

namespace fuzz {

namespace {

using Numbers = std::vector<std::pair<std::string, uint32_t>>;
// Start and End of a partition that is not used. Block 0 is a real start, so zero could not stand
// for unused.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Works on its own copy of n, so the list passed in stays as it was. The entries of more come
// last, and as Apply sets the numbers in order, they win over an equal name in n.
Numbers Plus(Numbers n, const Numbers& more) {
    n.insert(n.end(), more.begin(), more.end());
    return n;
}

// Expects rows of start, end and length, and writes all 16 partitions whatever the number of rows.
// The unused ones are spelled out because a name missing from the fixed list would be answered
// from the input's stream when one is set. The row {1, 4, 3} becomes Start 1, End 4, Length 3
// under number 1, and with no second row, number 2 gets Start and End 0xFFFFFFFF and Length 0.
Numbers Prefixed(const std::string& prefix, const std::vector<std::vector<uint32_t>>& parts) {
    Numbers n;
    for (size_t i = 1; i <= 16; ++i) {
        const std::string base = prefix + std::to_string(i);
        // Partition names count from 1 and the rows from 0, hence parts[i - 1]. Rows past the
        // sixteenth are ignored.
        const bool used = i <= parts.size();
        n.push_back({base + " Start", used ? parts[i - 1][0] : kNone});
        n.push_back({base + " End", used ? parts[i - 1][1] : kNone});
        n.push_back({base + " Length", used ? parts[i - 1][2] : 0});
    }
    return n;
}

// The prefix ends in a space because the number is put straight behind it, giving names such as
// "QMP Partition 1 Start". End is the last block itself: {4090, 4095, 5} spans six blocks for a
// length of five, which leaves one to spare for a bad block.
Numbers QmpParts(const std::vector<std::vector<uint32_t>>& parts) { return Prefixed("QMP Partition ", parts); }

// Gives the same result as Plus. Presets use both names, so a change of behaviour has to be made
// in both.
Numbers More(Numbers n, const Numbers& more) {
    n.insert(n.end(), more.begin(), more.end());
    return n;
}

// The same with each partition's "QMP Partition n Attribute".
Numbers QmpAttr(const std::vector<std::vector<uint32_t>>& parts) {
    Numbers n = QmpParts(parts);
    // Unused partitions get an Attribute of 0 as well, so none of the 16 is left to the stream.
    for (size_t i = 1; i <= 16; ++i) n.push_back({"QMP Partition " + std::to_string(i) + " Attribute", 0});
    return n;
}

// The mixed-style layout: partitions 1 .. 4 of styles 1, 0, 3 and 2 (the
// Attribute's low byte), the last at the device's end.
Numbers MixedStyle(uint32_t devBlocks) {
    // The last partition is placed from the device's end: for 1024 blocks it covers 1008 to 1023,
    // for 512 blocks 496 to 511. The device needs at least 40 blocks, or this partition would run
    // into the third, which ends at block 23. The value passed has to equal the devBlocks of the
    // preset's geometry.
    Numbers n = QmpParts({{0, 9, 6}, {10, 19, 10}, {20, 23, 4}, {devBlocks - 16, devBlocks - 1, 8}});
    const uint32_t attr[] = {0xFFFF0001, 0xFFFF0000, 0xFFFF0003, 0xFFFF0002};
    // Only these four partitions get an Attribute. For numbers 5 to 16 the name is not in the
    // fixed list, so the host takes the answer from the stream or says absent.
    for (int i = 0; i < 4; ++i) n.push_back({"QMP Partition " + std::to_string(i + 1) + " Attribute", attr[i]});
    return n;
}

// "QMP Max Partitions", "QMP Data Offset" and partitions numbered from 0.
Numbers QmpV21(uint32_t offsetWords, const std::vector<std::vector<uint32_t>>& parts) {
    // The offset is in words and is worked out for the preset's geometry: 64 * 1088 is one block
    // of 64 pages of 1024 + 64 words, and 2 * 32 * 528 is two blocks of 32 pages of 512 + 16. If
    // the geometry changes, the offset must change with it.
    Numbers n = {{"QMP Max Partitions", static_cast<uint32_t>(parts.size())}, {"QMP Data Offset", offsetWords}};
    for (size_t i = 0; i < parts.size(); ++i) {
        // These names overlap those of QmpParts but are shifted by one: "QMP Partition 1" is the
        // second row here and the first row there. One preset should therefore not combine the two
        // builders.
        const std::string base = "QMP Partition " + std::to_string(i);
        n.push_back({base + " Start", parts[i][0]});
        n.push_back({base + " End", parts[i][1]});
        n.push_back({base + " Length", parts[i][2]});
    }
    return n;
}

// "SMP Partition Number" and partitions in pages (64 pages per block).
Numbers SmpParts(const std::vector<std::vector<uint32_t>>& blocks, Numbers more = {}) {
    // The count is taken from the rows, so it cannot disagree with the partitions written below.
    Numbers n = {{"SMP Partition Number", static_cast<uint32_t>(blocks.size())}};
    for (size_t i = 0; i < blocks.size(); ++i) {
        const std::string base = "SMP Partition " + std::to_string(i + 1);
        n.push_back({base + " Start", blocks[i][0] * 64});
        // The end block belongs to the partition, so its last page, 63 further on, is the end. The
        // row {1, 10, 6} gives Start 64, End 703 and Length 384. The factor 64 is fixed, so these
        // rows only suit geometries with 64 pages per block.
        n.push_back({base + " End", blocks[i][1] * 64 + 63});
        n.push_back({base + " Length", blocks[i][2] * 64});
    }
    // Extra settings go behind the partitions, so on an equal name the extra one is what Apply
    // leaves in place.
    n.insert(n.end(), more.begin(), more.end());
    return n;
}

// The rows differ from those of QmpParts: start, length and size, with no end block, and
// partitions count from 0. Size is the room a partition takes up and Length is never larger than
// it in the presets. In {1, 6, 9}, {10, 20, 30}, {40, 50, 60}, each start plus size gives the next
// start: 1 + 9 = 10 and 10 + 30 = 40.
Numbers MbbsParts(const std::vector<std::vector<uint32_t>>& parts, Numbers more = {}) {
    Numbers n;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string base = "ALG_MBBS: Partition " + std::to_string(i);
        n.push_back({base + " Start", parts[i][0]});
        n.push_back({base + " Length", parts[i][1]});
        // On the 1024-block geometry the row {30, 10, 994} reaches exactly the device's end, since
        // 30 + 994 = 1024.
        n.push_back({base + " Size", parts[i][2]});
    }
    n.insert(n.end(), more.begin(), more.end());
    return n;
}

// "PocketMory k Start/End/Length/Option", k = 1 .. 7, one row per area.
Numbers PocketMory(const std::vector<std::vector<uint32_t>>& areas) {
    // The order of these names is the order of a row's columns. Each row needs all four values, as
    // the loop below indexes them without looking at the row's length.
    static const char* const kFields[4] = {" Start", " End", " Length", " Option"};
    Numbers n;
    for (size_t k = 0; k < areas.size(); ++k)
        for (int i = 0; i < 4; ++i) n.push_back({"PocketMory " + std::to_string(k + 1) + kFields[i], areas[k][i]});
    return n;
}

// The RBA area is meant to end with the device, so rbaStart + rbaBlocks equals the geometry's
// block count in the presets: 3896 + 200 = 4096, 80 + 16 = 96 and 960 + 64 = 1024. The two OS
// settings are given as zero rather than left out, so the scheme finds them present and the stream
// is not asked.
Numbers Gbbm(uint32_t unlocked, uint32_t rbaStart, uint32_t rbaBlocks, uint32_t ubaStart) {
    return {{"Unlocked area: Start block", unlocked}, {"RBA area: Start block", rbaStart},
            {"RBA area: Number of blocks", rbaBlocks}, {"UBA area: Start block", ubaStart},
            {"OS: Start block", 0},                     {"OS: Number of blocks", 0}};
}

// The partition family of the GBBM2.2 and XSR schemes ("Partition 1 ID" ..),
// with "Partition Table Format start size".
Numbers IdParts(Numbers base, const std::vector<std::vector<uint32_t>>& parts, uint32_t startSize) {
    // Again the columns of a row in order, and they differ from the other builders: the start is
    // third and the length fourth.
    static const char* const kFields[4] = {" ID", " Attribute", " Start", " Length"};
    // With a start size of 0 the presets give Start and Length in blocks: 0 + 1024 and 1024 + 2872
    // fill the device up to the RBA area at 3896. The preset with 1 uses multiples of 16384, which
    // is 32 pages of 512 bytes, so its Start of 98304 is block 6.
    for (size_t i = 0; i < parts.size(); ++i)
        for (size_t f = 0; f < 4; ++f) base.push_back({"Partition " + std::to_string(i + 1) + kFields[f], parts[i][f]});
    base.push_back({"Partition Table Format start size", startSize});
    return base;
}

}  // namespace

// Presets refer to a geometry by this index, so renumbering a case or changing its sizes alters
// each preset that uses it. The first value is the device's block count, against which partitions
// and bad blocks in the table are chosen. Index 0 has no case of its own: it takes the default, as
// does a number outside 1 to 7.
Geometry GeometryAt(int i) {
    switch (i) {
        // Differs from the default in the second value alone, 24 instead of 4096.
        case 1: return {4096, 24, 64, 80, 1024, 64, 16};
        // 32 pages of 512 + 16 bytes per block. The byte-based partition values and the two-block
        // data offset in the table are computed from these sizes.
        case 2: return {1024, 1024, 32, 20, 512, 16, 8};
        // 64 pages of 2048 main bytes make a block of 0x20000 bytes. The preset with byte
        // addresses relies on that: 0x800000 / 0x20000 is block 64, where its second partition
        // starts.
        case 3: return {1024, 1024, 64, 20, 2048, 64, 8};
        case 4: return {2048, 2048, 8, 40, 2048, 64, 8};
        // Only 96 blocks, which is why the presets on this index put the RBA area at 80 with 16
        // blocks.
        case 5: return {96, 96, 8, 20, 512, 16, 16};
        // Has the same 512 blocks as the next case, and both hold 2048 main bytes per page: 1024
        // words of 16 bits here, 2048 of 8 bits there. A preset can therefore be repeated on the
        // other width with the same partitions.
        case 6: return {512, 512, 4, 20, 1024, 64, 16};
        case 7: return {512, 512, 4, 20, 2048, 64, 8};
        default: return {4096, 4096, 64, 80, 1024, 64, 16};
    }
}

// The table is built on the first call and never changed afterwards, so references and pointers to
// its entries stay good until the process exits. TableScanJobs depends on that.
const std::vector<Preset>& Presets() {
    // A row's numbers belong to its geometry index and have to be changed together with it: the
    // last partition of "qmp" ends at 4095 on 4096 blocks, that of "nfc-imx-ecc-small16" at 511 on
    // 512. Several schemes appear more than once, to run them on another page size or width or
    // with other settings. An empty settings list fixes nothing, so each name the scheme asks for
    // goes to the stream or is absent.
    static const std::vector<Preset> presets = {
        {"none", 0x0, 0, {}, 0, 0, {3, 4095}},
        {"skip", 0x1, 1, {}, 0, 0, {1, 2, 23, 4095}},
        {"skip-atmel", 0xB5, 1, {}, 0, 0, {5}},
        {"skip-3byte-ecc", 0x116, 1, {}, 0, 0, {5, 6}},
        {"qualcomm", 0x6, 0, {}, 0, 0, {2, 4093}},
        {"fs-spare-null", 0x0B, 1, {}, 0, 0, {5, 4016, 4017}},
        {"fs-spare-given", 0x0B, 1, {}, 0, 0x55, {7, 4018, 4020, 4021, 4022}},
        {"fs-small8", 0x0B, 2, {}, 0, 0, {3, 1004, 1005, 1010}},
        {"flashfx3", 0x4C, 0, {}, 12, 0, {1, 2, 11, 4000, 4093, 4094}},
        {"flashfx3-spare-given", 0x4C, 0, {}, 12, 0x55, {5, 4001, 4050, 4092}},
        {"flashfx3-small8", 0x4C, 2, {}, 0, 0, {3, 1000, 1023}},
        {"gbbm2", 0x21, 0, Gbbm(1024, 3896, 200, 8), 0, 0, {9, 1024, 3900, 4095}},
        {"gbbm2-host-spare", 0x21, 0, Gbbm(1024, 3896, 200, 8), 0, 0x10, {3, 8, 1023, 3895, 3897, 4094}},
        {"gbbm2-small16", 0x21, 5, Gbbm(40, 80, 16, 4), 0, 0, {5, 41, 80, 95}},
        {"qmp", 0x1A, 0, QmpParts({{1, 4, 3}, {4090, 4095, 5}}), 0, 0, {4093, 4091}},
        {"selvane", 0x100, 0, QmpParts({{1, 4, 3}, {10, 20, 8}}), 0, 0, {12}},
        {"qmp-main-area-marks", 0xDB, 3,
         More(QmpParts({{1, 20, 12}, {1000, 1023, 20}}),
              {{"BBM location in Main Area", 100}, {"BBM bytes in Main Area", 3}, {"BBM location Page within Block", 62}}),
         0, 0, {5, 1001}},
        {"qmp-main-area-marks16", 0xDB, 0, QmpParts({{1, 20, 12}, {4000, 4095, 60}}), 0, 0, {4001}},
        {"qmp-brcm-ecc", 0xE7, 0, QmpParts({{1, 4, 3}, {4090, 4095, 5}}), 0, 0, {4093}},
        {"xor-window", 0x56, 0, QmpParts({{0, 40, 30}, {100, 200, 20}, {4050, 4095, 40}}), 0, 0, {4064, 4095}},
        {"xor-window-128mib", 0x56, 3, QmpParts({{0, 40, 30}, {990, 1023, 30}}), 0, 0, {992, 1}},
        {"selvane-mpf", 0xBE, 3, More(QmpParts({{1, 4, 3}, {10, 20, 8}}), {{"Special BB Mark Valid", 1}}), 0, 0, {12}},
        {"selvane-v2", 0xDD, 0,
         More(QmpParts({{1, 3, 2}, {4, 6, 2}, {7, 9, 2}, {10, 12, 2}, {13, 17, 3}, {20, 22, 1}}),
              {{"QMP Partition 5 validpagecnt", 135}, {"QMP Partition 6 validpagecnt", 0}}),
         0, 0, {11, 20}},
        {"tessiro", 0x9A, 3, QmpParts({{1, 4, 3}, {10, 20, 8}}), 0, 0, {12}},
        {"marvell", 0x69, 0, QmpParts({{1, 4, 3}, {10, 20, 8}}), 0, 0, {12, 4095}},
        {"marvell-mmp", 0x11B, 3, Prefixed("MMP Partition ", {{1, 4, 3}, {10, 20, 8}}), 0, 0, {12}},
        {"infinion-imp", 0x88, 2, Prefixed("IMP Partition ", {{1, 4, 3}, {10, 20, 8}}), 0, 0, {12}},
        {"efs", 0x9, 0, {}, 0, 0, {5, 1024}},
        {"efs-6280", 0x38, 3,
         {{"EFS: Boot/Code Partition Size", 40}, {"EFS: Image Start block", 50}, {"EFS: Device Start block", 60}}, 0, 0,
         {5, 59}},
        {"efs-skip", 0x2B, 3,
         {{"EFS: Boot/Code Partition Size", 40}, {"EFS: Image Start block", 50}, {"EFS: Device Start block", 60}}, 0, 0,
         {5, 41}},
        {"quenby", 0x5D, 3,
         {{"ZMP: BootCode Parition MaxBB", 2},
          {"ZMP: Tokens Parition MaxBB", 3},
          {"ZMP: Tokens Parition Physical Block starts", 10},
          {"ZMP: OS Image Parition Physical Block starts", 40}},
         60, 0, {11, 45}},
        {"wendal", 0xCB, 3, {{"Wendal FileSystem Partition Length", 1000}}, 0, 0, {2, 9}},
        {"mtk-mtd", 0xD5, 0,
         {{"Partition 0 Physical Start", 0},
          {"Partition 0 Data Size", 3 * 131072},
          {"Partition 1 Physical Start", 10 * 131072},
          {"Partition 1 Data Size", 5 * 131072}},
         12, 0, {1, 11}},
        {"mbbs", 0xF9, 0, MbbsParts({{1, 6, 9}, {10, 20, 30}, {40, 50, 60}}), 0, 0, {2, 3, 4, 15, 16, 45}},
        {"mbbs-small16", 0xF9, 6, MbbsParts({{1, 6, 9}, {10, 20, 30}, {40, 50, 60}}), 0, 0, {2, 3, 15, 45, 511}},
        {"mbbs-small8", 0xF9, 7, MbbsParts({{1, 6, 9}, {10, 20, 30}, {40, 50, 60}}), 0, 0, {5, 11, 510}},
        {"mbbs-large8", 0xF9, 3, MbbsParts({{1, 6, 9}, {10, 8, 10}, {30, 10, 994}}), 0, 0, {5, 11, 1023}},
        {"mbbs-boot-groups", 0xF9, 4, MbbsParts({{0, 3, 6}, {6, 3, 3}}, {{"ALG_MBBS: BBS 0 partition", 1}}), 0, 0,
         {4, 6, 8, 10, 2042, 2045, 2046, 2047}},
        {"mbbs-boot-groups-small8", 0xF9, 7, MbbsParts({{0, 3, 6}, {6, 3, 3}}, {{"ALG_MBBS: BBS 0 partition", 1}}), 0, 0,
         {4, 6, 8, 10, 506, 509, 510, 511}},
        {"monahans", 0x6C, 3, {{"MON: Number of Reserved blocks", 16}, {"Spare area", 1}}, 0, 0, {5, 1008, 1023}},
        {"monahans-atmel", 0xC9, 3, {{"MON: Number of Reserved blocks", 8}, {"Spare area", 1}, {"ECC Byte Swap Enable", 1}},
         0, 0, {3, 1020}},
        {"monahans-internal", 0xE6, 3, {{"MON: Number of Reserved blocks", 16}, {"Spare area", 2}}, 0, 0, {9}},
        {"monahans-internal-v2", 0xE9, 3, {{"MON: Number of Reserved blocks", 16}, {"OMAP ECC Block Cnt", 0}}, 0, 0,
         {2, 1022}},
        {"monahans-bch", 0xF8, 3,
         {{"MON: Number of Reserved blocks", 16}, {"Spare area", 1},
          {"MON: Force filling FF to reserved bad block tables", 1}, {"MON: Next Block of Reserved Area", 1024}},
         0, 0, {4, 1009}},
        {"boot-rom", 0xE1, 3, {{"RBA area: Number of blocks", 20}}, 0, 0, {5, 1004, 1023}},
        {"boot-rom-up", 0xE1, 3,
         {{"RBA area: Number of blocks", 20}, {"Reserved block direction", 0}, {"RBA area: Start block", 1004}}, 0, 0,
         {5, 1005}},
        {"adi-hiffs", 0xA3, 0, {{"HiFFS Version", 2}, {"BootCode SizeBlock", 6}}, 12, 0, {3, 9, 4014, 4095}},
        {"adi-hiffs-large8", 0xA3, 3, {{"HiFFS Version", 0}, {"BootCode SizeBlock", 8}}, 0, 0, {100, 1002, 1023}},
        {"xjt-hiffs", 0xD6, 0, {}, 0, 0, {100, 200, 4014, 4095}},
        {"xjt-hiffs-large8", 0xD6, 3, {}, 0, 0, {5, 1001, 1023}},
        {"mtk-v310", 0xE8, 0, {{"Check BB Marker In DataFile", 0}}, 0, 0, {11, 301}, true},
        {"skip-mlc", 0x62, 1, {}, 0, 0, {3, 5}},
        {"skip-mlc3", 0x8B, 1, {}, 0, 0, {2}},
        {"dunmere", 0x96, 3, {}, 0, 0, {5}},
        {"private-area", 0x6B, 1, {{"Blocks of Private Area", 33}}, 0, 0, {4}},
        {"block0-only", 0xD1, 1, {}, 0, 0, {1}},
        {"check-image-ecc", 0xFE, 1, {}, 0, 0, {0, 3}},
        {"generic-mpf-small8", 0x74, 2, QmpParts({{1, 10, 8}, {20, 40, 15}}), 0, 0, {3, 21}},
        {"xloader-overlap-large8", 0x72, 3, QmpParts({{10, 19, 8}, {15, 30, 10}}), 0, 0, {12}},
        {"nfc-mpf", 0x81, 0, QmpParts({{1, 6, 4}, {10, 20, 9}}), 0, 0, {2, 11}},
        {"qmp21-offset", 0x73, 0, QmpV21(64 * 1088, {{1, 10, 5}, {11, 20, 8}}), 0, 0, {2, 12}},
        {"qmp21-enhance-small8", 0x10A, 2, QmpV21(2 * 32 * 528, {{0, 9, 9}, {10, 19, 5}}), 0, 0, {3}},
        {"bw-q410-small8", 0xB6, 2, QmpV21(0, {{0, 9, 9}, {10, 30, 10}, {40, 50, 5}}), 0, 0, {3, 7, 10}},
        {"mpf-npwp-large8", 0xED, 3, QmpAttr({{0, 9, 6}, {10, 40, 20}}), 0, 0, {5, 300}},
        {"mpf-npwp", 0xED, 0, QmpAttr({{10, 20, 5}}), 0, 0, {3, 12, 4095}},
        {"skip-nimbrel", 0x10B, 0,
         QmpParts({{0, 3, 2}, {4, 9, 4}, {10, 12, 2}, {13, 15, 1}, {16, 19, 2}, {20, 23, 2}, {24, 29, 3}, {30, 35, 3},
                   {36, 59, 10}}),
         0, 0, {2, 40}},
        {"gbbm22-trv", 0x4D, 0, IdParts(Gbbm(1024, 3896, 200, 8), {{1, 0, 0, 1024}, {2, 1, 1024, 2872}}, 0), 0, 0,
         {9, 1024, 3900, 4095}},
        {"gbbm22-trv-small16", 0x4D, 5, IdParts(Gbbm(40, 80, 16, 4), {{1, 0, 0, 40}, {2, 0, 40, 40}}, 0), 0, 0,
         {5, 41, 80, 95}},
        {"gbbm22-trv-bytes", 0x4D, 2, IdParts(Gbbm(40, 960, 64, 4), {{1, 0, 0, 65536}, {2, 0, 98304, 16384}}, 1), 0, 0,
         {3, 41, 960, 1023}},
        {"gbbm2-xsr", 0x106, 0, IdParts(Gbbm(1024, 3896, 200, 8), {{1, 0, 0, 10}, {2, 0, 10, 10}, {3, 0, 20, 10}}, 0),
         0, 0x10, {3, 8, 1023, 3895, 3897, 4094}},
        {"gbbm2-xsr-small16", 0x106, 5, IdParts(Gbbm(40, 80, 16, 4), {{1, 0, 5, 40}}, 0), 0, 0, {5, 41, 80, 95}},
        // The replacement table reads the image's first page: any image does.
        {"samsung-ce", 0x10, 0, {}, 0, 0, {3, 4094, 4095}, true},
        {"samsung-ce-large8", 0x10, 3, {}, 0, 0, {2, 1023}, true},
        {"zone-skip", 0x15, 0, {}, 0, 0, {5, 1030, 2047}},
        {"zone-skip-2", 0x36, 0, {}, 0, 0, {5, 1030, 2047}},
        {"wex-no-map", 0x7F, 3, {}, 0, 0, {5, 511}},
        {"wex-no-map-config", 0xA9, 3, {{"# of Allowable Bad Blocks in Boot Area", 40}}, 0, 0, {5, 6, 600}},
        {"icera", 0x98, 3, {}, 0, 0, {5, 17, 600}},
        {"icera-partitions", 0x98, 7,
         {{"ICERA: Filesystem 1st Partition Blocks", 10}, {"ICERA: Filesystem 2nd Partition Start Block", 30}}, 0, 0,
         {20, 31, 300}},
        {"icera-bch4-x16", 0xF0, 6, {{"ICERA: Max BB in Header Area", 1}}, 0, 0, {2, 9, 300}},
        {"flashfx33", 0xCE, 0, {{"Serial Number", 7}}, 0, 0, {7, 4095}},
        {"flashfx33-bcm5892", 0xD0, 0, {{"Check BB Marker In DataFile", 0}, {"ECC store from", 40}}, 0, 0,
         {3, 4093, 4094, 4095}},
        {"flashfx33-bcm5892-small8", 0xD0, 2, {{"BB: max allowed", 30}}, 0, 0, {5, 1000, 1023}},
        {"flashfx-tera", 0x107, 3, {{"ECC store from", 32}}, 0, 0, {1, 1000, 1023}},
        {"flashfx-tera-small8", 0x107, 2, {{"ECC store from", 8}, {"BB: max allowed", 12}}, 0, 0, {4, 1020}},
        {"skip-partition", 0x42, 0, SmpParts({{1, 10, 6}, {20, 40, 12}}), 0, 0, {3, 21, 22}},
        {"skip-partition-v21-large8", 0xD7, 3,
         SmpParts({{1, 99, 80}}, {{"SWP: Special Range Start Block", 10}, {"SWP: Special Range End Block", 13}}), 0, 0,
         {11, 12, 50}},
        {"skip-partition-omap", 0x78, 0, SmpParts({{0, 3, 1}, {4, 20, 10}}), 0, 0, {2, 5}},
        {"skip-partition-no-omap-large8", 0x95, 3, SmpParts({{1, 10, 6}, {15, 20, 4}}), 0, 0, {2, 3, 9}},
        {"imx31-boot-large8", 0x86, 3, {{"Bad Block Marker Offset", 1}}, 0, 0, {5, 1023}},
        // Byte addresses: blocks 0 to 63 with 8 blocks of data, 64 to 1007 with 256.
        {"imx51-2k-large8", 0xC5, 3,
         {{"SMP Partition Number", 2}, {"SMP Partition 1 Start", 0}, {"SMP Partition 1 End", 0x7FFFFF},
          {"SMP Partition 1 Length", 0x100000}, {"SMP Partition 2 Start", 0x800000},
          {"SMP Partition 2 End", 0x7DFFFFF}, {"SMP Partition 2 Length", 0x2000000}},
         0, 0, {4, 5, 6, 1023}},
        {"nfc-imx-ecc-large8", 0xAD, 3, QmpParts({{1, 20, 15}, {1016, 1023, 8}}), 0, 0, {5, 11}},
        {"nfc-imx-ecc-small16", 0xAD, 6, QmpParts({{1, 20, 15}, {504, 511, 8}}), 0, 0, {3, 300}},
        {"nfc-imx27-large8", 0x10E, 4, QmpParts({{1, 20, 15}, {21, 2043, 1000}}), 0, 0, {5, 2047, 2045}},
        {"nfc-imx27-small16", 0x10E, 6, QmpParts({{1, 20, 15}, {21, 507, 400}}), 0, 0, {4, 510}},
        {"mpf-mecc", 0xEA, 0, QmpParts({{1, 20, 15}, {4000, 4095, 96}}), 0, 0, {5, 11}},
        {"mpf-mecc-generated-large8", 0xEA, 3, Plus(QmpParts({{1, 20, 15}, {1016, 1023, 4}}), {{"BBT Enabled", 0}}), 0, 0,
         {5, 1023, 1021}},
        {"mpf-mecc-generated-small16", 0xEA, 6, Plus(QmpParts({{1, 20, 15}, {500, 511, 6}}), {{"BBT Enabled", 0}}), 0, 0,
         {3, 510}},
        {"mpf-iecc", 0x101, 3, Plus(QmpParts({{1, 20, 15}, {100, 300, 150}}), {{"Internal ECC Starting Block #", 100}}),
         0, 0, {3, 150}},
        {"mpf-uboot-large8", 0xB8, 3, QmpParts({{1, 20, 15}, {21, 60, 30}}), 0, 0, {5, 45}},
        {"nfc-linbbt-large8", 0xA0, 3, QmpParts({{0, 40, 30}, {1020, 1023, 3}}), 0, 0, {6, 1021}},
        {"nfc-linbbt-small16", 0xA0, 6, QmpParts({{0, 40, 30}, {500, 511, 6}}), 0, 0, {3, 505}},
        {"mpf-davinci", 0x11C, 0, QmpParts({{0, 9, 8}, {10, 49, 30}, {50, 99, 40}}), 0, 0, {3, 55}},
        {"rba-vkt25", 0x113, 4, {}, 12, 0, {5, 1976, 2047}},
        {"rba-vkt22", 0x118, 0, {}, 12, 0, {7, 3952, 4095}},
        {"rba-vkt14", 0x115, 3, {}, 12, 0, {0, 6, 1023}},
        {"bcm-reserved", 0xC1, 4, {}, 12, 0, {3, 1952, 2047}},
        {"gorvana", 0xDA, 4, {}, 12, 0, {3, 2045, 2046}},
        {"skip-hcc-effs", 0xA6, 1, {}, 0, 0, {5, 1000, 4095}},
        {"skip-hcc-effs-large8", 0xA6, 3, {}, 0, 0, {1, 2, 1023}},
        {"emp-sdkr2a", 0x92, 1, {}, 0, 0, {1, 5, 6}},
        {"emp-sdkr2a-large8", 0x92, 3, {}, 0, 0, {5, 6, 1023}},
        {"feldora", 0x76, 4,
         {{"Feldora_Skip: Boot and DMSS Size (in blocks)", 12},
          {"Feldora_Skip: Data 1 Size (in blocks)", 6},
          {"Feldora_Skip: Data 2 Size (in blocks)", 4}},
         0, 0, {5, 200, 384, 1025}},
        {"skip-bbmark", 0x3C, 0, {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 1}}, 0, 0, {3, 4095}},
        {"skip-bbmark-small8", 0x3C, 2, {{"Bad Block Marker Offset", 15}}, 0, 0, {3, 1023}},
        {"skip-ostravo", 0x58, 1, {}, 0, 0, {9, 10, 23}},
        {"skip-rgb", 0x5E, 3, {{"Required good block area: Start block", 100}, {"Required good block area: Number of blocks", 20}},
         0, 0, {99, 119, 120}},
        {"read-back", 0x8C, 0,
         {{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 10}, {"BBM RB: Total Read Blocks", 50},
          {"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 5}},
         0, 0, {12, 40}},
        {"ylt-training", 0x94, 3, {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}}, 0, 0, {3, 1010, 1023}},
        {"mtk6516", 0xEE, 3, {{"BB: mark position", 0x0FFFFFFF}}, 0, 0, {3, 4, 700}},
        {"skip-reed-solomon", 0xF2, 3, {}, 0, 0, {3, 4}},
        {"nfc-imx35-large8", 0xDC, 3, QmpParts({{1, 20, 15}, {1016, 1023, 8}}), 0, 0, {5, 1023, 600}},
        {"nfc-imx25-large8", 0xFC, 3, QmpParts({{1, 20, 15}, {1016, 1023, 8}}), 0, 0, {5, 1022, 600}},
        {"nfc-imx28-dbbt", 0x119, 0,
         Plus(QmpParts({{0, 3, 4}, {4, 7, 4}, {8, 99, 40}}), {{"iMX DBBT Create?", 1}, {"BBT Enabled", 1}}), 0, 0,
         {5, 300}},
        {"nfc-imx28-large8", 0x119, 3, Plus(QmpParts({{0, 3, 4}, {4, 7, 4}, {8, 99, 40}}), {{"BBT Enabled", 1}}), 0, 0,
         {2, 9}},
        {"hobrant-large8", 0xDE, 3,
         {{"Hob: Manufactory ID", 0xEC}, {"Hob: Device ID", 0xDA}, {"Hob: Number of Reserved blocks", 16}}, 0, 0,
         {5, 1023, 1020}},
        {"hobrant-large8-swap0", 0xDE, 3,
         {{"Hob: Manufactory ID", 0xEC}, {"Hob: Device ID", 0xDA}, {"Hob: Number of Reserved blocks", 16},
          {"Hob: Data Swap Mode", 0}, {"Max Error Bits Per Block", 4}},
         0, 0, {3, 1022}},
        {"caddeny", 0xAE, 0, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 5}}, 12, 0,
         {7, 100, 4011, 4095}},
        {"caddeny-large8", 0xAE, 3,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 1}}, 0, 0,
         {1, 999, 1000, 1023}},
        {"omap4-fixed-block0", 0xE4, 1, {}, 0, 0, {3, 5}},
        {"vqx-bbt-large8", 0xE3, 3, {}, 0, 0, {10, 1023, 1022}},
        {"vqx-bbt-mpf-large8", 0xF4, 3, QmpAttr({{0, 99, 90}, {200, 599, 300}}), 0, 0, {5, 6, 1023}},
        {"xqim", 0x4B, 0,
         Plus(QmpParts({{0, 9, 6}, {10, 29, 12}, {30, 59, 8}}), {{"XQIM: SwVersion", 3}, {"XQIM: TotalBlocks", 5}}),
         0, 0, {5, 11, 4095}},
        {"xqim-large8", 0x4B, 3,
         Plus(QmpParts({{0, 9, 6}, {10, 29, 12}, {30, 59, 8}, {60, 1000, 4}}),
              {{"XQIM: TotalBlocks", 20}, {"XQIM: BlockHeadStartPartition", 3}, {"Debug Messages in Eventlog", 2}}),
         0, 0, {5, 33, 1023}},
        {"pocketmory", 0x6F, 0,
         PocketMory({{0, 1, 2, 0}, {4, 11, 1, 0}, {12, 23, 8, 0}, {24, 1099, 1050, 0}, {1100, 1107, 1, 0},
                     {1108, 1207, 100, 0}, {1210, 4095, 2800, 0}}),
         0, 0, {4, 5, 14, 30, 1103, 3000}},
        {"pocketmory-large8-banks", 0x6F, 3,
         PocketMory({{0, 1, 2, 0xFF010000u}, {4, 11, 1, 0}, {12, 23, 8, 0}, {24, 127, 100, 0}, {128, 135, 1, 0},
                     {136, 235, 100, 0}, {240, 255, 10, 0}}),
         0, 0, {4, 129, 131, 300}},
        // Fixed blocks, fixed pairs and skip partitions; fixed blocks only.
        {"mbbs-styles", 0xF3, 0, MbbsParts({{0, 4, 4}, {4, 4, 6}, {10, 6, 10}, {30, 4, 8}}), 0, 0, {2, 5, 11, 4095}},
        {"mbbs-styles-large8", 0xF3, 3, MbbsParts({{0, 4, 4}, {4, 4, 6}, {10, 6, 10}, {30, 4, 8}}), 0, 0,
         {5, 11, 1023}},
        {"mbbs-styles-fixed-small16", 0xF3, 6,
         MbbsParts({{0, 4, 4}, {4, 4, 5}}, {{"ALG_MBBS: BBS 0 partition", 1}, {"ALG_MBBS: BBS 1 partition", 1}}), 0, 0,
         {2, 300}},
        {"qmp-mlc", 0x99, 0, QmpParts({{1, 10, 6}, {12, 30, 10}}), 0, 0, {2, 13, 4095}},
        {"qmp-mlc-large8", 0x99, 3, QmpParts({{1, 10, 6}, {12, 30, 10}}), 0, 0, {5, 1023}},
        {"qmp-omap", 0xD9, 0, QmpParts({{1, 10, 6}, {12, 30, 10}}), 0, 0, {3, 14}},
        {"qmp-omap-small8", 0xD9, 2, QmpParts({{1, 10, 6}, {12, 30, 10}}), 0, 0, {3, 1000}},
        {"qmp-mixed-ecc-large8", 0x103, 3, QmpParts({{0, 7, 8}, {8, 20, 10}}), 0, 0, {9, 1022}},
        {"qmp-ecc-bl", 0x105, 0, QmpParts({{0, 300, 40}}), 0, 0, {3, 33, 4095}},
        {"qmp-ecc-bl-large8", 0x105, 3, QmpParts({{0, 300, 40}}), 0, 0, {1, 2, 20}},
        // Mixed style: skip, placed, the placed table partition (the scan's
        // copies) and the backward table partition at the device's end.
        {"mixed-style-large8", 0x9C, 3, MixedStyle(1024), 0, 0, {5, 15, 21, 1020}},
        {"mixed-style-x16", 0x9C, 6, MixedStyle(512), 0, 0, {3, 22, 500, 511}},
    };
    return presets;
}

// Keeps the listed schemes on devices of at most 1024 blocks: "xqim-large8" with 1024 blocks is
// in, "xqim" with 4096 is out. The result holds pointers into the static table, so callers must
// not delete them. The jobs come in table order, so a new matching row in the middle shifts the
// index of those behind it.
std::vector<const Preset*> TableScanJobs() {
    std::vector<const Preset*> jobs;
    for (const Preset& p : Presets())
        if ((p.scheme == 0xF9 || p.scheme == 0x98 || p.scheme == 0xF0 || p.scheme == 0xDE || p.scheme == 0x4B ||
             p.scheme == 0x9C) &&
            GeometryAt(p.geometry).devBlocks <= 1024)
            jobs.push_back(&p);
    return jobs;
}

// Plays the device's part in a table scan: for each page the scheme asks for, the next page's
// worth of input stands for what was read. It belongs where PowerUp calls scan, so that what the
// scheme finds can still reach BB_GetBadBlockInfo.
void ScanFromInput(BadBlockMgr& s, const Geometry& g, Reader& in) {
    const uint32_t words = g.mainWords + g.spareWords;
    std::vector<uint16_t> page(words);
    const int n = s.BB_TableGetNumPages();
    // The number of pages is the scheme's own answer, so the limit of 64 bounds the work for one
    // input.
    for (int i = 0; i < n && i < 64; ++i) {
        int blk = 0, pg = 0;
        // The block and page asked for do not select the data. The input supplies the pages simply
        // in the order of the requests, so a mutated input can put any content at any table
        // position.
        s.BB_TableQueryPage(i, blk, pg);
        // Near the input's end this is shorter than a page, and after it empty. The loop below
        // fills the rest with ones, as an erased page reads, so a short input still gives whole
        // pages.
        const Bytes bytes = in.Take(g.PageBytes());
        for (uint32_t k = 0; k < words; ++k) {
            if (g.width == 16) {
                // The first byte of a pair becomes the high half: 0x12, 0x34 gives 0x1234. Both
                // bytes must be there, so with 5 bytes words 0 and 1 are set, and the odd fifth
                // byte is dropped, leaving word 2 at 0xFFFF.
                page[k] = 2 * k + 1 < bytes.size() ? hw::load_be16(bytes.data() + 2 * k) : 0xFFFF;
            } else {
                // An 8-bit device fills only the low half of a word, and the high half is set to
                // ones: 0x41 becomes 0xFF41. A missing byte gives 0xFFFF, the same erased value as
                // on a 16-bit device.
                page[k] = static_cast<uint16_t>(0xFF00 | (k < bytes.size() ? bytes[k] : 0xFF));
            }
        }
        // Only the first socket gets data; the other three are null, in line with a driver that
        // runs a single socket. The buffer is the same on each pass and is rewritten in full
        // before the call.
        BadBlockMgr::ushort* pages[4] = {page.data(), nullptr, nullptr, nullptr};
        // A result of 0 ends the scan early, and the input not yet taken stays in the reader for
        // whatever comes next.
        if (s.BB_TableAnalyzeResult(i, pages) == 0) break;
    }
}

// Must follow Reset, which would wipe all three kinds of setting, and come before Construct, so
// that the scheme finds its numbers from its first question on. The scheme number and the geometry
// are not applied here: the caller passes them to OneSocket.
void Apply(FuzzHost& host, const Preset& p) {
    for (const auto& [name, v] : p.numbers) host.SetNumber(name, v);
    // Zero means no restriction and leaves the selection Reset made, with every block in. A value
    // of 12 selects blocks 0 to 11 in both ranges, and Pages then skips the rest.
    if (p.selectFirst != 0) host.SelectFirst(p.selectFirst);
    // Set even when zero, so a value from an earlier preset on the same host does not remain.
    host.SetSpareArea(p.spareArea);
}

}  // namespace fuzz
