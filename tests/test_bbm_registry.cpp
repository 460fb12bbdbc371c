// The scheme registry: registration order, the debug list, the choice of
// the job's scheme and the helpers for composite schemes.
//
// The registry is filled at start-up from the module's scheme list; tests
// may register schemes of their own after it, so the module's entries are
// the first List().size() ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "BBMgr_Skip_MX31.h"
#include "BBMgr_Skip_MX51.h"
#include "BBMgr_Skip_iMX51_2Kpage.h"
#include "BBMgr_BBM_XQIM.h"
#include "BBMgr_Datalight_v3MVECC.h"
#include "BBMgr_Datalight_v41.h"
#include "BBMgr_QualcommMPF_21_FX4.h"
#include "BBMgr_TI_XL_FFX3.h"
#include "BBMgr_Tellwicke2.h"
#include "BBMgr_GenericMPF.h"
#include "BBMgr_HiFFS_ADI.h"
#include "BBMgr_MPF_DaVinci.h"
#include "BBMgr_MPF_Uboot.h"
#include "BBMgr_MonahansFamily.h"
#include "BBMgr_NFC_GMPF_LinBBT.h"
#include "BBMgr_None.h"
#include "BBMgr_QualcommMPF.h"
#include "BBMgr_QualcommMPF_21.h"
#include "BBMgr_MPF_NPWP.h"
#include "BBMgr_QmpOptionSchemes.h"
#include "BBMgr_Skip_Nimbrel.h"
#include "BBMgr_Skip_Partition_Table.h"
#include "BBMgr_Skip.h"
#include "BBMgr_SkipMPF.h"
#include "BBMgr_SkipVariants.h"
#include "BBMgr_Skip_MLC.h"
#include "BBMgr_XJT_HIFFS.h"
#include "BBMgr_ProtectedSkip.h"
#include "BBMgr_ReadBack.h"
#include "BBMgr_SamMS.h"
#include "BBMgr_Skip_BBMark.h"
#include "BBMgr_WEX_No_Map.h"
#include "BBMgr_ZoneSkip.h"
#include "SchemeList.h"
#include "SchemeRig.h"

namespace {

using rig::BbmFixture;

// The whole registry, in registration order: number, display name and the
// file-name text of the debug list (null where the scheme's description
// names no file). Every registered scheme must stand at its place here.
struct Expected {
    // The key of a row. Display names repeat ("Skip with Partition style" belongs to 0x42, 0x78
    // and 0x95), so rows are looked up by number, and a number may stand here just once.
    int id;
    // Compared character for character with what the scheme answers, so unusual spellings in the
    // rows ("Specail", "Parition") are part of the expected text. Changing one here without
    // changing the scheme makes the comparison fail.
    const char* name;
    // Null switches off the file-name comparison for that row in RegisteredSchemesFollowTheTable;
    // it does not mean that the scheme answers nothing. Ask() still requires a non-null file text
    // from each registered scheme.
    const char* file;
};
// Row positions carry meaning: the order check compares indexes into this array, so a new scheme
// goes where it is registered, not at the end and not sorted by number. Rows whose scheme is not
// registered do no harm, because the check walks the registry and merely jumps over them.
constexpr Expected kTable[] = {
{0x0, "None", "BBMgr_None"},
    {0x1, "Skip Bad Blocks", "BBMgr_Skip"},
    {0x35, "Vornell Mode4 style", nullptr},
    {0x48, "Vornell Mode5 style", nullptr},
    {0xB, "File System style", "..\\BBMgr_FS"},
    {0x21, "Samsung GBBM2", "..\\BBMgr_GBBM2"},
    {0x1C, "Samsung GBBM2_UPCB", "..\\BBMgr_GBBM2_UPCB"},
    {0x27, "Skip QuenbyOne", nullptr},
    {0x33, "Tellwicke2", "BBMgr_Tellwicke2"},
    {0x3C, "Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark"},
    {0x10, "Samsung Windows CE style", "BBMgr_SamMS"},
    {0x15, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip"},
    {0x36, "1000 Logical Block Skip 2.0", "BBMgr_2_1000_LogBlock_Skip"},
    {0x41, "Tellwicke2", "BBMgr_Tellwicke2_1"},
    {0x42, "Skip with Partition style", "BBMgr_Skip_Partition"},
    {0x6, "Qualcomm MSM6100 style", "BBMgr_Qualcomm"},
    {0x1A, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF"},
    {0x9, "Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS"},
    {0x58, "Skip_Ostravo", "BBMgr_Skip_Ostravo"},
    {0x54, "Skip with KSQ", "BBMgr_Skip_KSQ"},
    {0x5D, "Quenby MultiPartition", "BBMgr_Quenby_MultiPartition"},
    {0x5E, "Skip with Required Good Blocks", "BBMgr_Skip_RGB"},
    {0x74, "Generic Multiple Partition", "BBMgr_GenericMPF"},
    {0x72, "X-Loader Skip", "BBMgr_XLoader_Skip"},
    {0x73, "Qualcomm Multiple Partition v2.1", "BBMgr_QualcommMPF_21"},
    {0x62, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC"},
    {0x5F, "GBBM v2.2 for QLN Image Format", "..\\BBMgr_GBBM22_QLNImageFormat"},
    {0x6B, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PrivateArea"},
    {0x6C, "Monahans BBM", "BBMgr_Monahans"},
    {0x70, "OBRY GBBM v2.2", "..\\BBMgr_GBBM22_OBRY"},
    {0x78, "Skip with Partition style", "BBMgr_Skip_Partition_OMAP_boot"},
    {0x6F, "Samsung PocketMory Filesystem", "..\\BBMgr_SAM_PocketMory"},
    {0x4C, "Datalight FlashFX Pro 3.0", "..\\BBMgr_Datalight_v3"},
    {0x69, "Marvell File System", "BBMgr_Marvell"},
    {0x63, "MTK File Trans format", "..\\BBMgr_MTK"},
    {0x7F, "WEX No Map style", "BBMgr_WEX_No_Map"},
    {0x81, "NFC MPF", "BBMgr_NFC_ECC_Multiple_Parition"},
    {0x86, "Skip_MX31", "BBMgr_Skip_MX31"},
    {0x17, "Marrick Navigation Skip", "BBMgr_Marrick_Nav_Skip"},
    {0x38, "Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS"},
    {0x8A, "Skip bad blocks MLC2", "BBMgr_Skip_MLC2"},
    {0xB0, "Skip bad blocks MLC4", "BBMgr_Skip_MLC4"},
    {0xBA, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5"},
    {0x8C, "BBM_ReadBack", "BBMgr_ReadBack"},
    {0x8D, "TI X-Loader and FFX3.0", "..\\BBMgr_TI_XL_FFX3"},
    {0x8E, "FlashFX Pro 3.0 with MarvelECC", "..\\BBMgr_Datalight_v3_MVECC"},
    {0x95, "Skip with Partition style", "BBMgr_Skip_Partition_NO_OMAP_boot"},
    {0x96, "Dunmere Navigation large blocks", "BBMgr_Dunmere_Nav_Skip"},
    {0x2B, "Qualcomm MSM EFS Skip", "BBMgr_QualcommSkipEFS"},
    {0x98, "BBM ICERA", "..\\BBMgr_ICERA"},
    {0x88, "Infinion Multiple Partitions style", "BBMgr_InfinionMPF"},
    {0x99, "Multiple Parition Skip for MLC", "BBMgr_SkipMPF_MLC"},
    {0x8B, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3"},
    {0x9C, "Mixed style Multiple Partition", "BBMgr_MixedStyleMPF"},
    {0x9D, "MTK NAND FDM 4.5", "..\\BBMgr_MTK_FDM45"},
    {0xA0, "Multi-Partition w NFC an BBT", "BBMgr_NFC_GMPF_LinBBT"},
    {0x4D, "Samsung GBBM2.2 For TRV File", "..\\BBMgr_GBBM2_TRV_RFS121"},
    {0xA6, "Skip HCC EFFS", "..\\BBMgr_Skip_HCC_EFFS"},
    {0xAD, "Generic MPF NFC_IMX_ECC & BBT", "BBMgr_GMPF_NFC_IMX_ECC_BBT"},
    {0xAE, "Caddeny NAND", "..\\BBMgr_Caddeny_NAND"},
    {0x92, "EMP File System for SDKR2A", "..\\BBMgr_EMP_SDKR2A"},
    {0xB5, "Skip with Atmel BBM Largepage", "BBMgr_Skip_Atmel_Largepage"},
    {0x56, "BroadCom XOR Remapping", "BBMgr_KT310_Broadcom"},
    {0xB1, "Skip_MX51", "BBMgr_Skip_MX51"},
    {0xC5, "Skip_iMX51_2Kpage", "BBMgr_Skip_iMX51_2Kpage"},
    {0xB8, "Multiple Partition Uboot", "BBMgr_MPF_Uboot"},
    {0xB7, "Skip in Partitions with Table", "BBMgr_Skip_Partition_Table"},
    {0xBE, "Selvane Multiple Partition style", "BBMgr_SelvaneMPF"},
    {0xC0, "Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC"},
    {0xC9, "Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC"},
    {0xCE, "Datalight FlashFX Pro 3.3", "..\\BBMgr_Datalight_v33"},
    {0xCB, "Mixed style Multiple Partition", "BBMgr_WendalSkipType"},
    {0xD0, "FlashFX Pro 3.3 with BCM5892", "..\\BBMgr_Datalight_v33_BCM5892"},
    {0xD1, "Block 0 Only", "BBMgr_Block0Only"},
    {0xAC, "XSR with ADI solution", "..\\BBMgr_ADI_XSR"},
    {0xB2, "MTK QPN/RV3/DM7 Style", "..\\BBMgr_MTK_QPN"},
    {0x94, "YLT NAND Training", "..\\BBMgr_MTK_YLT"},
    {0xD2, "Datalight FlashFX Pro 4.1", "..\\BBMgr_Datalight_v41"},
    {0xD4, "FlashFX Pro 4.1 with OMAP", "..\\BBMgr_Datalight_v41_OMAP"},
    {0xD5, "MTK_MTD_MP", "BBMgr_MTK_MTD_MP"},
    {0xD6, "MTK_MTD_MP", "..\\BBMgr_XJT_HIFFS"},
    {0xD7, "Skip with Partition V21 style", "BBMgr_Skip_Partition_V21"},
    {0xD9, "Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP"},
    {0xA9, "WEX No Map Config style", "BBMgr_WEX_No_Map_Config"},
    {0xDC, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_NFC_IMX35_BBT"},
    {0xDB, "QMP with Special BB Mark", "BBMgr_QMP_spBBM"},
    {0xB6, "Brisewell Q410 0.4", "BBMgr_BW_Q410_04"},
    {0xDE, "Hobrant RBA style", "..\\BBMgr_Hobrant_RBA"},
    {0xDD, "Selvane Multiple Partition V2 style", "BBMgr_SelvaneMPF_V2"},
    {0xE1, "Boot Rom", "BBMgr_BootRom"},
    {0xE3, "Skip_VQX_BBT", "BBMgr_Skip_VQX_BBT"},
    {0xE6, "Monahans with InternalECC", "BBMgr_Monahans_InternalECC"},
    {0xE9, "Monahans with InternalECC V2", "BBMgr_Monahans_InternalECC_V2"},
    {0xB9, "MTK QPN/RV3/DM7 Style V306", "..\\BBMgr_MTK_QPN_V306"},
    {0xE8, "MTK QPN/RV3/DM7 Style V310", "..\\BBMgr_MTK_QPN_V310"},
    {0xEC, "Monahans_FX41_MIX", nullptr},
    {0xED, "Skip MPF NWPP", "BBMgr_MPF_NPWP"},
    {0xE7, "QMP with BRCM ECC", "BBMgr_QMP_BRCM_ECC"},
    {0xEE, "MTK Android Nand Writer 6516", "..\\BBMgr_MTK_Android_NAND_6516"},
    {0xF0, "BBM ICERA 4bit ECC", "..\\BBMgr_ICERA_4bitECC"},
    {0xF2, "Skip With ReedSolomonECC", "..\\BBMgr_Skip_With_ReedSolomonECC"},
    {0xF3, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF"},
    {0x76, "Feldora Bad Block Management", "..\\BBMgr_FeldoraZK4_Skip"},
    {0xF4, "Skip_VQX_BBT_MPF", "BBMgr_Skip_VQX_BBT_MPF"},
    {0xDA, "GORVANA", "..\\BBMgr_GorvanaTelecom"},
    {0xF7, "Skip BBT", "BBMgr_Skip_BBT"},
    {0xF8, "Monahans with BCH ECC", "BBMgr_Monahans_with_BCH_ECC"},
    {0xFB, "Skip BCH24-EC", "BBMgr_Skip_BCH24EC"},
    {0xF9, "Multi bad block scheme multi partition style", "..\\BBMgr_MBBS_MPF_BCH4"},
    {0xEA, "MPF MECC", "..\\BBMgr_MPF_MECC"},
    {0xFE, "Skip with Check image ECC", "BBMgr_Skip_with_Check_image_ECC"},
    {0x101, "MPF IECC", "..\\BBMgr_MPF_IECC"},
    {0xFC, "Generic MPF NFC IMX25 BBT", "BBMgr_GMPF_NFC_IMX25_BBT"},
    {0xFA, "TESSIRO UBI Style", "..\\BBMgr_TESSIRO_UBI"},
    {0x103, "Skip with mixed ECC", "BBMgr_Skip_MixedECC"},
    {0x105, "Skip ECC BL", "BBMgr_Skip_ECC_BL"},
    {0x106, "Samsung GBBM2 XSR", "..\\BBMgr_Samsung_GBBM2_XSR"},
    {0x107, "Datalight FlashFX Tera", "..\\BBMgr_Datalight_FlashFX_Tera"},
    {0x10A, "QMP v2.1 Enhance", "BBMgr_QualcommMPF_21_Enhance"},
    {0x10B, "Skip Nimbrel", "BBMgr_Skip_Nimbrel"},
    {0x10E, "Generic MPF IMX27 BBT", "BBMgr_GMPF_NFC_IMX27_BBT"},
    {0x113, "RBAVKT25", "..\\BBMgr_RBA_VKT25"},
    {0xA3, "ADI With HiFFS System", "..\\BBMgr_HiFFS_ADI"},
    {0x116, "Skip With 3 ByteECC", "BBMgr_Skip_With_3ByteECC"},
    {0x115, "RBAVKT14", "..\\BBMgr_RBA_VKT14"},
    {0x117, "Qualcomm V2.1 FlashFXPro 4", "..\\BBMgr_QualcommMPF_21_FlashFX_Pro_4"},
    {0x118, "RBAVKT22", "..\\BBMgr_RBA_VKT22"},
    {0x119, "Generic MPF NFC IMX28 BBT", "BBMgr_GMPF_NFC_IMX28_BBT"},
    {0x11C, "MPF - Davinci", "BBMgr_MPF_DaVinci"},
    {0x11B, "Marvell Multiple Partition style", "MarvellMPF"},
    {0xE4, "SKIP OMAP4RZ4100", "BBMgr_SKIP_OMAP4RZ4100"},
    {0x100, "Selvane Multiple Partition V3 Undry", "BBMgr_SelvaneMPF_V3"},
    {0x4B, "BBM XQIM", "BBMgr_BBM_XQIM"},
    {0x9A, "Tessiro Multiple Partition style", "BBMgr_TessiroHDRMPF"},
    {0x11A, "UBIFS Multiple Partition Style", "..\\BBMgr_UBIFS"},
    {0xC1, "BCM Rererved Style", "..\\BBMgr_RBA4BCM"},
};
// Ties the table to its row count at compile time, so a row lost or doubled while editing stops
// the build. Adding a scheme means changing this number together with the table.
static_assert(std::size(kTable) == 136);

// Linear search that returns the first row with the number, which is why a repeated number would
// hide the later row. RowOf(0x35) gives 2, the third row; RowOf(7) gives -1, as no row has that
// number.
int RowOf(int id) {
    for (int i = 0; i < static_cast<int>(std::size(kTable)); ++i)
        if (kTable[i].id == id) return i;
    // Callers must test for -1 before they index kTable with the result.
    return -1;
}

// What one query callback says about its scheme. The texts are copied into strings, so they can be
// compared without regard to the callback's own storage. If ok is false, the fields not yet
// reached keep their defaults: -1 for the number, empty for the texts.
struct Answers {
    bool ok = true;
    int id = -1;
    std::string name, file;
};

// Puts three questions to a callback in turn: number, name, file name. The first refusal ends the
// sequence with ok false, so a caller needs to look at one flag before it uses the rest.
Answers Ask(BadBlockMgr::BBQueryFn q) {
    Answers a;
    void* v = nullptr;
    // The null test comes first in the condition, so a missing callback becomes ok = false and not
    // a call through a null pointer.
    a.ok = q != nullptr && q(BadBlockMgr::BB_QUERY_UNIQUE_ID, &v);
    if (!a.ok) return a;
    // The number travels packed in the pointer and has to be unpacked, not dereferenced. Unlike
    // the two texts below it gets no null test, since 0 is a valid number: it is the scheme
    // "None".
    a.id = static_cast<int>(BadBlockMgr::UnpackId(v));
    // A text counts as answered when the callback returns true and also stores a non-null pointer;
    // both are needed because the pointer is turned into a std::string next. v still holds the
    // packed number at this point, so the return value has to be tested before v is.
    a.ok = q(BadBlockMgr::BB_QUERY_NAME, &v) && v != nullptr;
    if (a.ok) a.name = static_cast<const char*>(v);
    // Starts with a.ok so that a failed name query is not overwritten by a successful file-name
    // query; the short circuit also means the file name is not asked for in that case.
    a.ok = a.ok && q(BadBlockMgr::BB_QUERY_FILE_NAME, &v) && v != nullptr;
    if (a.ok) a.file = static_cast<const char*>(v);
    return a;
}

// Adds one construction helper to the shared fixture. The settings host, the params object and the
// Console, Log and Catch helpers used below are inherited from BbmFixture.
class RegistryTest : public BbmFixture {
protected:
    // Chooses a scheme the way a job does, through the host's setting, and has the registry build
    // it. The setting is stored before Construct runs because Construct reads it. The caller owns
    // the result, must check it for null and gives it back with DeleteObj.
    BadBlockMgr* ConstructWith(uint32_t id) {
        host.SetNumber("Bad block handling type", id);
        params = rig::Small8().Params(&host);
        // A null setting name makes Construct fall back to "Bad block handling type", the setting
        // filled above. params is a fixture member and not a local, so it is still there after
        // this helper returns.
        return BadBlockMgr::Construct(&params, nullptr);
    }
};

// Cast to int so that it compares with RegisteredCount and the loop index without mixing signed
// and unsigned values.
int ModuleEntries() { return static_cast<int>(schemes::List().size()); }

// Every scheme of the module is registered, at its place in the table, with
// the table's texts.
TEST_F(RegistryTest, RegisteredSchemesFollowTheTable) {
    // At least, not exactly: entries registered later by tests may follow the module's own. It is
    // an ASSERT because the loop below asks for each index up to ModuleEntries() and must not run
    // past the registry's end.
    ASSERT_GE(BadBlockMgr::RegisteredCount(), ModuleEntries());
    // Table row of the previous entry. It starts at -1 so that row 0, "None", passes the first
    // strictly-greater check.
    int last = -1;
    for (int i = 0; i < ModuleEntries(); ++i) {
        const Answers a = Ask(BadBlockMgr::RegisteredAt(i));
        // Stops the test here, since the number and texts of an unanswered entry are just defaults
        // and would produce misleading failures below.
        ASSERT_TRUE(a.ok) << "entry " << i << " does not answer";
        // Entry i of the registry must be row i of the module's list, so filling the registry may
        // neither reorder nor drop rows.
        EXPECT_EQ(a.id, schemes::List()[static_cast<size_t>(i)].id) << "entry " << i << " is not the list's row";
        const int row = RowOf(a.id);
        // Fatal on purpose: going on with row -1 would read before the start of kTable.
        ASSERT_GE(row, 0) << "number 0x" << std::hex << a.id << " is not in the table";
        // Strictly greater allows gaps but neither repeats nor steps back. If 0xB (row 4) follows
        // 0x1 (row 1), the check passes although rows 2 and 3 were passed over; if 0xB followed
        // 0x21 (row 5), 4 > 5 would fail.
        EXPECT_GT(row, last) << "entry " << i << " (0x" << std::hex << a.id << ") registered out of table order";
        EXPECT_EQ(a.name, kTable[row].name) << "entry " << i;
        if (kTable[row].file != nullptr) {
            EXPECT_EQ(a.file, kTable[row].file) << "entry " << i;
        }
        // Moves the lower bound up even when the order check above has failed, so one misplaced
        // entry is reported against its neighbours and the remaining entries are still examined.
        last = row;
    }
    // Purely informative: it shows how much of the table the module covers. Rows without a
    // registered scheme do not fail this test, so this line is where such a difference can be
    // seen.
    std::printf("[ registry ] %d of %zu schemes registered\n", ModuleEntries(), std::size(kTable));
}

// The list answers by number, and what it builds is what the registry builds.
TEST_F(RegistryTest, ListFindsAndBuildsByNumber) {
    // 7 belongs to no row of the table and serves throughout these tests as the unknown number.
    // Find and Build both report it with null.
    EXPECT_EQ(schemes::Find(7), nullptr);
    EXPECT_EQ(schemes::Build(7, &params), nullptr);
    for (const schemes::Row& r : schemes::List()) {
        SCOPED_TRACE(r.name);
        // Compares addresses, not contents: Find has to return the list's own row and not a copy.
        // This also proves that numbers are unique in the list, because with two rows of one
        // number a single answer could not equal both addresses.
        ASSERT_EQ(schemes::Find(static_cast<uint32_t>(r.id)), &r);
    }
    // 0x100 shares its class with 0x1A, as the cases of ConstructBuildsAndLogsTheChosenScheme
    // show, yet it must be found as a row of its own with its own display name.
    const schemes::Row* alias = schemes::Find(0x100);
    ASSERT_NE(alias, nullptr);
    EXPECT_STREQ(alias->name, "Selvane Multiple Partition V3 Undry");
    params = rig::Small8().Params(&host);
    BadBlockMgr* s = schemes::Build(0xB5, &params);
    ASSERT_NE(s, nullptr);
    // typeid of the dereferenced pointer gives the dynamic type of the object, so this checks the
    // class really built. 0xB5 has its own name and number, but its body is the plain skip scheme.
    // The ASSERT above keeps a null pointer from being dereferenced here.
    EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
    s->DeleteObj();
}

// Prints the whole registry and compares lines of the output with literal text. Names are padded
// to 30 characters, numbers to two hex digits with a leading blank ("0x 6"), file names to 20;
// longer values are printed in full and push the rest of the line to the right. Each expected line
// runs from its four-blank indent to its newline, so a change of padding or separator is caught as
// well as a change of text.
TEST_F(RegistryTest, DebugListGolden) {
    // Has to run before Console() is read, since this call writes the list. It also returns the
    // number of entries, which must equal the registry's count.
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), BadBlockMgr::RegisteredCount());
    const std::string list = Console();
    // One header and one line per entry.
    std::istringstream lines(list);
    // Receives each line in turn; its content is not looked at, as this loop just counts.
    std::string line;
    // Starts at -1 to discount the header: with a header and three entries, getline succeeds four
    // times and count ends at 3. If nothing at all were printed, count would stay at -1 and could
    // not match the registry.
    int count = -1;
    while (std::getline(lines, line)) ++count;
    // Compared with the whole registry and not with ModuleEntries(), because the list also prints
    // schemes that tests have registered.
    EXPECT_EQ(count, BadBlockMgr::RegisteredCount());
    // rfind with start position 0 can match just at index 0, so this is a "starts with" test; a
    // header further down the output would give npos and fail.
    EXPECT_EQ(list.rfind("Registered Bad Blocking schemes are:\n", 0), 0u);
    // The columns: short and long names, one- to three-digit numbers, both
    // file-name forms.
    const char* const golden[] = {
        "    None                          \tID=0x 0  FileName=BBMgr_None          \n",
        "    Skip Bad Blocks               \tID=0x 1  FileName=BBMgr_Skip          \n",
        "    File System style             \tID=0x B  FileName=..\\BBMgr_FS         \n",
        "    Samsung GBBM2                 \tID=0x21  FileName=..\\BBMgr_GBBM2      \n",
        "    Skip with Partition style     \tID=0x42  FileName=BBMgr_Skip_Partition\n",
        "    Qualcomm MSM6100 style        \tID=0x 6  FileName=BBMgr_Qualcomm      \n",
        "    Qualcomm Multiple Partition style\tID=0x1A  FileName=BBMgr_QualcommMPF   \n",
        "    Generic Multiple Partition    \tID=0x74  FileName=BBMgr_GenericMPF    \n",
        "    X-Loader Skip                 \tID=0x72  FileName=BBMgr_XLoader_Skip  \n",
        "    Qualcomm Multiple Partition v2.1\tID=0x73  FileName=BBMgr_QualcommMPF_21\n",
        "    Skip with Partition style     \tID=0x78  FileName=BBMgr_Skip_Partition_OMAP_boot\n",
        "    Datalight FlashFX Pro 3.0     \tID=0x4C  FileName=..\\BBMgr_Datalight_v3\n",
        "    MTK File Trans format         \tID=0x63  FileName=..\\BBMgr_MTK        \n",
        "    NFC MPF                       \tID=0x81  FileName=BBMgr_NFC_ECC_Multiple_Parition\n",
        "    Skip with Partition style     \tID=0x95  FileName=BBMgr_Skip_Partition_NO_OMAP_boot\n",
        "    Multiple Parition Skip for MLC\tID=0x99  FileName=BBMgr_SkipMPF_MLC   \n",
        "    Mixed style Multiple Partition\tID=0x9C  FileName=BBMgr_MixedStyleMPF \n",
        "    MTK NAND FDM 4.5              \tID=0x9D  FileName=..\\BBMgr_MTK_FDM45  \n",
        "    Generic MPF NFC_IMX_ECC & BBT \tID=0xAD  FileName=BBMgr_GMPF_NFC_IMX_ECC_BBT\n",
        "    Skip with Atmel BBM Largepage \tID=0xB5  FileName=BBMgr_Skip_Atmel_Largepage\n",
        "    Skip in Partitions with Table \tID=0xB7  FileName=BBMgr_Skip_Partition_Table\n",
        "    MTK QPN/RV3/DM7 Style         \tID=0xB2  FileName=..\\BBMgr_MTK_QPN    \n",
        "    Skip with Partition V21 style \tID=0xD7  FileName=BBMgr_Skip_Partition_V21\n",
        "    Qualcomm Multiple Partition style\tID=0xD9  FileName=BBMgr_Skip_MPF_OMAP \n",
        "    Generic MPF NFC BBT ECC       \tID=0xDC  FileName=BBMgr_GMPF_NFC_IMX35_BBT\n",
        "    Brisewell Q410 0.4            \tID=0xB6  FileName=BBMgr_BW_Q410_04    \n",
        "    MTK QPN/RV3/DM7 Style V306    \tID=0xB9  FileName=..\\BBMgr_MTK_QPN_V306\n",
        "    MTK QPN/RV3/DM7 Style V310    \tID=0xE8  FileName=..\\BBMgr_MTK_QPN_V310\n",
        "    Skip MPF NWPP                 \tID=0xED  FileName=BBMgr_MPF_NPWP      \n",
        "    Multi bad block scheme multi partition style\tID=0xF3  FileName=BBMgr_MBBS_MPF      \n",
        "    Multi bad block scheme multi partition style\tID=0xF9  FileName=..\\BBMgr_MBBS_MPF_BCH4\n",
        "    MPF MECC                      \tID=0xEA  FileName=..\\BBMgr_MPF_MECC   \n",
        "    MPF IECC                      \tID=0x101  FileName=..\\BBMgr_MPF_IECC   \n",
        "    Generic MPF NFC IMX25 BBT     \tID=0xFC  FileName=BBMgr_GMPF_NFC_IMX25_BBT\n",
        "    Skip with mixed ECC           \tID=0x103  FileName=BBMgr_Skip_MixedECC \n",
        "    Skip ECC BL                   \tID=0x105  FileName=BBMgr_Skip_ECC_BL   \n",
        "    QMP v2.1 Enhance              \tID=0x10A  FileName=BBMgr_QualcommMPF_21_Enhance\n",
        "    Skip Nimbrel                  \tID=0x10B  FileName=BBMgr_Skip_Nimbrel  \n",
        "    Generic MPF IMX27 BBT         \tID=0x10E  FileName=BBMgr_GMPF_NFC_IMX27_BBT\n",
        "    Skip With 3 ByteECC           \tID=0x116  FileName=BBMgr_Skip_With_3ByteECC\n",
        "    Generic MPF NFC IMX28 BBT     \tID=0x119  FileName=BBMgr_GMPF_NFC_IMX28_BBT\n",
        "    Selvane Multiple Partition V3 Undry\tID=0x100  FileName=BBMgr_SelvaneMPF_V3 \n",
    };
    // The partition schemes with a table or boot partitions in place.
    const char* const mpfTables[] = {
        "    Multi-Partition w NFC an BBT  \tID=0xA0  FileName=BBMgr_NFC_GMPF_LinBBT\n",
        "    Multiple Partition Uboot      \tID=0xB8  FileName=BBMgr_MPF_Uboot     \n",
        "    MPF - Davinci                 \tID=0x11C  FileName=BBMgr_MPF_DaVinci   \n",
        "    BBM XQIM                      \tID=0x4B  FileName=BBMgr_BBM_XQIM      \n",
    };
    // The HiFFS block-map schemes.
    const char* const hiffs[] = {
        "    MTK_MTD_MP                    \tID=0xD6  FileName=..\\BBMgr_XJT_HIFFS  \n",
        "    ADI With HiFFS System         \tID=0xA3  FileName=..\\BBMgr_HiFFS_ADI  \n",
    };
    // The Monahans relocation schemes.
    const char* const monahans[] = {
        "    Monahans BBM                  \tID=0x6C  FileName=BBMgr_Monahans      \n",
        "    Monahans with AtmelECC        \tID=0xC9  FileName=BBMgr_Monahans_AtmelECC\n",
        "    Boot Rom                      \tID=0xE1  FileName=BBMgr_BootRom       \n",
        "    Monahans with InternalECC     \tID=0xE6  FileName=BBMgr_Monahans_InternalECC\n",
        "    Monahans with InternalECC V2  \tID=0xE9  FileName=BBMgr_Monahans_InternalECC_V2\n",
        "    Monahans with BCH ECC         \tID=0xF8  FileName=BBMgr_Monahans_with_BCH_ECC\n",
    };
    // The skip variants, each with its own number, name and file name.
    const char* const variants[] = {
        "    Skip Bad Blocks for MLC       \tID=0x62  FileName=BBMgr_Skip_MLC      \n",
        "    Skip Bad Blocks within PrivateArea\tID=0x6B  FileName=BBMgr_Skip_PrivateArea\n",
        "    Marrick Navigation Skip       \tID=0x17  FileName=BBMgr_Marrick_Nav_Skip\n",
        "    Skip bad blocks MLC2          \tID=0x8A  FileName=BBMgr_Skip_MLC2     \n",
        "    Skip bad blocks MLC4          \tID=0xB0  FileName=BBMgr_Skip_MLC4     \n",
        "    Skip bad blocks MLC5          \tID=0xBA  FileName=BBMgr_Skip_MLC5     \n",
        "    Dunmere Navigation large blocks\tID=0x96  FileName=BBMgr_Dunmere_Nav_Skip\n",
        "    Skip bad blocks MLC3          \tID=0x8B  FileName=BBMgr_Skip_MLC3     \n",
        "    Skip With Monahans ECC        \tID=0xC0  FileName=BBMgr_Skip_Monahans_ECC\n",
        "    Block 0 Only                  \tID=0xD1  FileName=BBMgr_Block0Only    \n",
        "    Skip BCH24-EC                 \tID=0xFB  FileName=BBMgr_Skip_BCH24EC  \n",
        "    Skip with Check image ECC     \tID=0xFE  FileName=BBMgr_Skip_with_Check_image_ECC\n",
    };
    // The skip layouts with per-socket table pages.
    const char* const tablePages[] = {
        "    Vornell Mode4 style           \tID=0x35  FileName=BBMgr_MODE4         \n",
        "    Vornell Mode5 style           \tID=0x48  FileName=BBMgr_MODE5         \n",
        "    Skip QuenbyOne                \tID=0x27  FileName=BBMgr_Skip_QuenbyOne\n",
        "    Skip with KSQ                 \tID=0x54  FileName=BBMgr_Skip_KSQ      \n",
        "    Skip BBT                      \tID=0xF7  FileName=BBMgr_Skip_BBT      \n",
    };
    // Checks presence, not order. For 0x35, 0x48 and 0x27 kTable holds a null file, so it is this
    // group that fixes their file-name text.
    for (const char* g : tablePages) EXPECT_NE(list.find(g), std::string::npos) << g;
    // The i.MX skips with boot structures or table pages at the device top.
    const char* const imxTop[] = {
        "    Skip_MX31                     \tID=0x86  FileName=BBMgr_Skip_MX31     \n",
        "    Skip_MX51                     \tID=0xB1  FileName=BBMgr_Skip_MX51     \n",
        "    Skip_iMX51_2Kpage             \tID=0xC5  FileName=BBMgr_Skip_iMX51_2Kpage\n",
    };
    // Lowest position at which the next expected line may start. Each ordered group has such a
    // bound of its own.
    size_t imxAt = 0;
    for (const char* g : imxTop) {
        // Finds the first occurrence of the whole line. As the line includes the number, the
        // position is that of one entry, even for schemes that share a display name.
        const size_t found = list.find(g);
        EXPECT_NE(found, std::string::npos) << g;
        // Leaves the bound alone after a miss. Without this, npos, the largest size_t, would
        // become the bound and each later line of the group would be reported as out of order too.
        if (found == std::string::npos) continue;
        // Three increasing positions mean that 0x86, 0xB1 and 0xC5 were registered in this
        // sequence; other schemes may stand between them.
        EXPECT_GE(found, imxAt) << g;
        imxAt = found;
    }
    // The VQX table skips and the OMAP4 fixed block 0.
    for (const char* g : {"    Skip_VQX_BBT                  \tID=0xE3  FileName=BBMgr_Skip_VQX_BBT  \n",
                          "    Skip_VQX_BBT_MPF              \tID=0xF4  FileName=BBMgr_Skip_VQX_BBT_MPF\n",
                          "    SKIP OMAP4RZ4100              \tID=0xE4  FileName=BBMgr_SKIP_OMAP4RZ4100\n"})
        EXPECT_NE(list.find(g), std::string::npos) << g;
    // The two Tellwicke2 registrations: one display name, two classes.
    for (const char* g : {"    Tellwicke2                    \tID=0x33  FileName=BBMgr_Tellwicke2    \n",
                          "    Tellwicke2                    \tID=0x41  FileName=BBMgr_Tellwicke2_1  \n"})
        EXPECT_NE(list.find(g), std::string::npos) << g;
    // Both file-name forms of one body's two registrations.
    for (const char* g : {"    BBM ICERA                     \tID=0x98  FileName=..\\BBMgr_ICERA      \n",
                          "    BBM ICERA 4bit ECC            \tID=0xF0  FileName=..\\BBMgr_ICERA_4bitECC\n"})
        EXPECT_NE(list.find(g), std::string::npos) << g;
    // The variants of the 16-partition scheme.
    const char* const partitionVariants[] = {
        "    Marvell File System           \tID=0x69  FileName=BBMgr_Marvell       \n",
        "    Infinion Multiple Partitions style\tID=0x88  FileName=BBMgr_InfinionMPF   \n",
        "    BroadCom XOR Remapping        \tID=0x56  FileName=BBMgr_KT310_Broadcom\n",
        "    Selvane Multiple Partition style\tID=0xBE  FileName=BBMgr_SelvaneMPF    \n",
        "    QMP with Special BB Mark      \tID=0xDB  FileName=BBMgr_QMP_spBBM     \n",
        "    Selvane Multiple Partition V2 style\tID=0xDD  FileName=BBMgr_SelvaneMPF_V2 \n",
        "    QMP with BRCM ECC             \tID=0xE7  FileName=BBMgr_QMP_BRCM_ECC  \n",
        "    Marvell Multiple Partition style\tID=0x11B  FileName=MarvellMPF          \n",
        "    Tessiro Multiple Partition style\tID=0x9A  FileName=BBMgr_TessiroHDRMPF \n",
    };
    // The partition schemes with layouts of their own.
    const char* const ownLayouts[] = {
        "    Qualcomm MSM6100 EFS style    \tID=0x 9  FileName=BBMgr_QualcommEFS   \n",
        "    Qualcomm MSM6280 EFS style    \tID=0x38  FileName=BBMgr_Qualcomm6280EFS\n",
        "    Qualcomm MSM EFS Skip         \tID=0x2B  FileName=BBMgr_QualcommSkipEFS\n",
        "    Quenby MultiPartition         \tID=0x5D  FileName=BBMgr_Quenby_MultiPartition\n",
        "    Mixed style Multiple Partition\tID=0xCB  FileName=BBMgr_WendalSkipType\n",
        "    MTK_MTD_MP                    \tID=0xD5  FileName=BBMgr_MTK_MTD_MP    \n",
    };
    // Presence only, and this array does not follow the registration order: 0x5D comes after 0x38
    // here but before it in kTable. Turning this into an ordered check would need the array
    // rearranged first.
    for (const char* g : ownLayouts) EXPECT_NE(list.find(g), std::string::npos) << g;
    // EXPECT, not ASSERT, so that one run names each missing line of the group.
    for (const char* g : partitionVariants) EXPECT_NE(list.find(g), std::string::npos) << g;
    for (const char* g : variants) EXPECT_NE(list.find(g), std::string::npos) << g;
    // The schemes that absorb bad blocks inside fixed areas, in registration order.
    const char* const fixedAreas[] = {
        "    Samsung Windows CE style      \tID=0x10  FileName=BBMgr_SamMS         \n",
        "    1000 Logical Block Skip       \tID=0x15  FileName=BBMgr_1000_Logical_Block_Skip\n",
        "    1000 Logical Block Skip 2.0   \tID=0x36  FileName=BBMgr_2_1000_LogBlock_Skip\n",
        "    WEX No Map style              \tID=0x7F  FileName=BBMgr_WEX_No_Map    \n",
        "    WEX No Map Config style       \tID=0xA9  FileName=BBMgr_WEX_No_Map_Config\n",
    };
    // The special marks, protected ranges and the read-back scheme, in registration order.
    const char* const marks[] = {
        "    Skip with Specail Bad Block Mark\tID=0x3C  FileName=BBMgr_Skip_BBMark   \n",
        "    Skip_Ostravo                  \tID=0x58  FileName=BBMgr_Skip_Ostravo  \n",
        "    Skip with Required Good Blocks\tID=0x5E  FileName=BBMgr_Skip_RGB      \n",
        "    BBM_ReadBack                  \tID=0x8C  FileName=BBMgr_ReadBack      \n",
    };
    // Cannot be shared with the fixed-area group below, because the two interleave in the list:
    // 0x3C stands before 0x10, while 0x58 comes after 0x36. One common bound would reject a
    // correct list.
    size_t marksAt = 0;
    for (const char* g : marks) {
        const size_t found = list.find(g);
        EXPECT_NE(found, std::string::npos) << g;
        if (found == std::string::npos) continue;
        EXPECT_GE(found, marksAt) << g;
        marksAt = found;
    }
    // Starts again from the top of the list, since 0x10 is registered ahead of most of the marks
    // checked just before.
    size_t fixedAt = 0;
    for (const char* g : fixedAreas) {
        const size_t found = list.find(g);
        EXPECT_NE(found, std::string::npos) << g;
        if (found == std::string::npos) continue;
        EXPECT_GE(found, fixedAt) << g;
        fixedAt = found;
    }
    for (const char* g : monahans) EXPECT_NE(list.find(g), std::string::npos) << g;
    for (const char* g : hiffs) EXPECT_NE(list.find(g), std::string::npos) << g;
    // The partition group again needs order as well as presence: 0xA0, 0xB8, 0x11C, then 0x4B. The
    // order is that of registration, not of the numbers.
    size_t mpfAt = 0;
    for (const char* g : mpfTables) {
        const size_t found = list.find(g);
        EXPECT_NE(found, std::string::npos) << g;
        if (found == std::string::npos) continue;
        EXPECT_GE(found, mpfAt) << g;
        mpfAt = found;
    }
    // First of two passes over the same array: this one reports missing lines, the next one looks
    // at order alone.
    for (const char* g : golden) EXPECT_NE(list.find(g), std::string::npos) << g;
    // In registration order.
    size_t at = 0;
    // Walks the array with a rising lower bound. The numbers jump up and down (0x21, 0x42, 0x6,
    // 0x1A), which is right: the list is not sorted by number.
    for (const char* g : golden) {
        const size_t found = list.find(g);
        // Silent, because the pass above has already reported this line as missing.
        if (found == std::string::npos) continue;
        EXPECT_GE(found, at) << g;
        at = found;
    }
}

// Builds schemes by number through the job's setting and checks three things for each: an object
// is returned, its exact class is the expected one, and one log line names the scheme.
TEST_F(RegistryTest, ConstructBuildsAndLogsTheChosenScheme) {
    struct Case {
        // Number stored in the "Bad block handling type" setting.
        uint32_t id;
        // Display name expected in the log line; it also labels the case in failure output.
        const char* name;
        // A reference, because std::type_info cannot be copied. The objects that typeid refers to
        // live until the program ends, so holding references in the array is fine.
        const std::type_info& type;
    };
    // Several numbers lead to one class: 0x1, 0xB5 and 0x116 to BBMgr_Skip, 0x1A and 0x100 to
    // BBMgr_QualcommMPF, 0x73 and 0x10A to BBMgr_QualcommMPF_21. For those the log text is what
    // tells the chosen registration apart.
    const Case cases[] = {
        {0x0, "None", typeid(BBMgr_None)},
        {0x1, "Skip Bad Blocks", typeid(BBMgr_Skip)},
        {0xB5, "Skip with Atmel BBM Largepage", typeid(BBMgr_Skip)},
        {0x116, "Skip With 3 ByteECC", typeid(BBMgr_Skip)},
        {0x1A, "Qualcomm Multiple Partition style", typeid(BBMgr_QualcommMPF)},
        {0x100, "Selvane Multiple Partition V3 Undry", typeid(BBMgr_QualcommMPF)},
        {0x74, "Generic Multiple Partition", typeid(BBMgr_GenericMPF)},
        {0x72, "X-Loader Skip", typeid(BBMgr_XLoader_Skip)},
        {0x81, "NFC MPF", typeid(BBMgr_NFC_ECC_Multiple_Parition)},
        {0x73, "Qualcomm Multiple Partition v2.1", typeid(BBMgr_QualcommMPF_21)},
        {0x10A, "QMP v2.1 Enhance", typeid(BBMgr_QualcommMPF_21)},
        {0xB6, "Brisewell Q410 0.4", typeid(BBMgr_BW_Q410_04)},
        {0x10B, "Skip Nimbrel", typeid(BBMgr_Skip_Nimbrel)},
        {0xED, "Skip MPF NWPP", typeid(BBMgr_MPF_NPWP)},
        {0xB7, "Skip in Partitions with Table", typeid(BBMgr_Skip_Partition_Table)},
        {0x99, "Multiple Parition Skip for MLC", typeid(BBMgr_SkipMPF_MLC)},
        {0xD9, "Qualcomm Multiple Partition style", typeid(BBMgr_Skip_MPF_OMAP)},
        {0x103, "Skip with mixed ECC", typeid(BBMgr_Skip_MixedECC)},
        {0x105, "Skip ECC BL", typeid(BBMgr_Skip_ECC_BL)},
        {0x42, "Skip with Partition style", typeid(BBMgr_SkipMPF)},
        {0x78, "Skip with Partition style", typeid(BBMgr_SkipMPF_OMAP)},
        {0x95, "Skip with Partition style", typeid(BBMgr_SkipMPF_No_OMAP)},
        {0xD7, "Skip with Partition V21 style", typeid(BBMgr_SkipMPF_V21)},
        {0x62, "Skip Bad Blocks for MLC", typeid(BBMgr_Skip_MLC)},
        {0x6B, "Skip Bad Blocks within PrivateArea", typeid(BBMgr_Skip_PRA)},
        {0x17, "Marrick Navigation Skip", typeid(BBMgr_Marrick_Nav_Skip)},
        {0x8A, "Skip bad blocks MLC2", typeid(BBMgr_Skip_MLC2)},
        {0xB0, "Skip bad blocks MLC4", typeid(BBMgr_Skip_MLC4)},
        {0xBA, "Skip bad blocks MLC5", typeid(BBMgr_Skip_MLC5)},
        {0x96, "Dunmere Navigation large blocks", typeid(BBMgr_Dunmere_Nav_Skip)},
        {0x8B, "Skip bad blocks MLC3", typeid(BBMgr_Skip_MLC3)},
        {0xC0, "Skip With Monahans ECC", typeid(BBMgr_Skip_Monahans_ECC)},
        {0xD1, "Block 0 Only", typeid(BBMgr_Block0OnlyType)},
        {0xFB, "Skip BCH24-EC", typeid(BBMgr_Skip_BCH24EC)},
        {0xFE, "Skip with Check image ECC", typeid(BBMgr_Skip_with_Check_image_ECC)},
        {0x10, "Samsung Windows CE style", typeid(BBMgr_SamMS)},
        {0x15, "1000 Logical Block Skip", typeid(BBMgr_1000_Logical_Block_Skip)},
        {0x36, "1000 Logical Block Skip 2.0", typeid(BBMgr_2_1000_LogBlock_Skip)},
        {0x7F, "WEX No Map style", typeid(BBMgrWEX_No_Map)},
        {0xA9, "WEX No Map Config style", typeid(BBMgrWEX_No_Map_Config)},
        {0x3C, "Skip with Specail Bad Block Mark", typeid(BBMgr_Skip_BBMark)},
        {0x58, "Skip_Ostravo", typeid(BBMgr_Skip_Ostravo)},
        {0x5E, "Skip with Required Good Blocks", typeid(BBMgr_Skip_RGB)},
        {0x8C, "BBM_ReadBack", typeid(BBMgr_ReadBack)},
        {0x6C, "Monahans BBM", typeid(BBMgr_Monahans)},
        {0xC9, "Monahans with AtmelECC", typeid(BBMgr_Monahans_AtmelECC)},
        {0xE1, "Boot Rom", typeid(BBMgr_BootRom)},
        {0xE6, "Monahans with InternalECC", typeid(BBMgr_Monahans_InternalECC)},
        {0xE9, "Monahans with InternalECC V2", typeid(BBMgr_Monahans_InternalECC_V2)},
        {0xF8, "Monahans with BCH ECC", typeid(BBMgr_Monahans_with_BCH_ECC)},
        {0xD6, "MTK_MTD_MP", typeid(BBMgr_XJT_HIFFS)},
        {0xA3, "ADI With HiFFS System", typeid(BBMgr_ADI_HiFFS)},
        {0xD2, "Datalight FlashFX Pro 4.1", typeid(BBMgrDatalight_v41)},
        {0xD4, "FlashFX Pro 4.1 with OMAP", typeid(BBMgrDatalight_v41_OMAP)},
        {0x8E, "FlashFX Pro 3.0 with MarvelECC", typeid(BBMgrDatalight_v3MVECC)},
        {0x8D, "TI X-Loader and FFX3.0", typeid(BBMgr_TI_XL_FFX3)},
        {0x117, "Qualcomm V2.1 FlashFXPro 4", typeid(BBMgr_QualcommMPF_21_FX4)},
        {0xA0, "Multi-Partition w NFC an BBT", typeid(BBMgr_NFC_GMPF_LinBBT)},
        {0xB8, "Multiple Partition Uboot", typeid(BBMgr_MPF_Uboot)},
        {0x11C, "MPF - Davinci", typeid(BBMgr_MPF_DaVinci)},
        {0x86, "Skip_MX31", typeid(BBMgr_Skip_MX31)},
        {0xB1, "Skip_MX51", typeid(BBMgr_Skip_MX51)},
        {0xC5, "Skip_iMX51_2Kpage", typeid(BBMgr_Skip_iMX51_2Kpage)},
        {0x4B, "BBM XQIM", typeid(BBMgr_BBM_XQIM)},
        {0x33, "Tellwicke2", typeid(BBMgr_Tellwicke2)},
        {0x41, "Tellwicke2", typeid(BBMgr_Tellwicke2_1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The event log keeps growing over the loop, so its length is noted before Construct and
        // just the lines added from there on are compared.
        const size_t at = host.EventLog().size();
        BadBlockMgr* s = ConstructWith(c.id);
        ASSERT_NE(s, nullptr);
        // Exact match: an object of a class derived from the expected one would fail, so variants
        // have to be listed with their own class.
        EXPECT_EQ(typeid(*s), c.type);
        // Compares the complete vector, so a second log line, or none, fails just as a wrong name
        // does.
        EXPECT_EQ(Log(at), std::vector<std::string>{std::string("Bad blocking scheme = ") + c.name});
        // Released inside the loop, before the next case changes the setting and refills params.
        s->DeleteObj();
    }
}

// Covers the two ways in which the choice of a scheme fails: the setting is absent, or its number
// is not registered. Both raise code 553, so the text is what distinguishes them.
TEST_F(RegistryTest, ConstructErrors) {
    struct Case {
        const char* name;
        // Whether the setting exists on the host; if false, value is ignored.
        bool set;
        uint32_t value;
        // Passed to Construct as it is. Null asks for the default setting, and the error text must
        // then name that default.
        const char* settingName;
        // The complete message. Numbers are padded to two places with a blank, so 7 appears as "0x
        // 7" while 0x1234 is printed in full.
        const char* text;
    };
    const Case cases[] = {
        {"Missing", false, 0, nullptr, "Missing parameter: Bad block handling type"},
        {"MissingOwnName", false, 0, "My scheme type", "Missing parameter: My scheme type"},
        {"Unsupported7", true, 7, nullptr, "Unsupported Bad block handling type ID=0x 7"},
        {"UnsupportedWide", true, 0x1234, nullptr, "Unsupported Bad block handling type ID=0x1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Repeats Construct's fallback on the test's side, so that the setting prepared here is
        // the one that Construct will look for.
        const char* setting = c.settingName != nullptr ? c.settingName : "Bad block handling type";
        // The cases share one host, so each puts its setting into a known state, by storing or by
        // removing it, and does not depend on what an earlier case or the fixture left there.
        if (c.set)
            host.SetNumber(setting, c.value);
        else
            host.Remove(setting);
        params = rig::Small8().Params(&host);
        // Catch runs the call and hands back the error raised as a code and a text. The pointer
        // from Construct is dropped, because no object is expected from a failing call.
        auto e = Catch([&] { BadBlockMgr::Construct(&params, c.settingName); });
        EXPECT_EQ(e.code, 553u);
        EXPECT_EQ(e.text, c.text);
    }
}

// With a setting name of its own, Construct must take the number from that setting. "Second
// scheme" holds 0x1, so the plain skip class is expected.
TEST_F(RegistryTest, ConstructWithOwnSettingName) {
    host.SetNumber("Second scheme", 0x1);
    params = rig::Small8().Params(&host);
    BadBlockMgr* s = BadBlockMgr::Construct(&params, "Second scheme");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
    s->DeleteObj();
}

// A callback that fails in two different ways: it refuses the name question outright, but accepts
// the construct question and stores null. The helpers under test must cope with both.
bool QueryNoName(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    // Returns without touching *out, so whatever the caller finds there afterwards was put there
    // by the helper and not by this callback.
    if (q == BadBlockMgr::BB_QUERY_NAME) return false;
    if (q == BadBlockMgr::BB_QUERY_CONSTRUCT) {
        *out = nullptr;
        // True together with a null function: a helper that trusted the return value alone would
        // go on to call through null.
        return true;
    }
    return false;
}

// Follows the route for building a scheme without a setting: number to callback, callback to name,
// callback to object. Then it repeats the three steps with input that fails and checks what
// happens to each output variable.
TEST_F(RegistryTest, CallbackHelpers) {
    BadBlockMgr::BBQueryFn q = nullptr;
    EXPECT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0xB5, &q));
    // Fatal, as the callback is used in the calls that follow.
    ASSERT_NE(q, nullptr);
    const char* name = nullptr;
    EXPECT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "Skip with Atmel BBM Largepage");
    params = rig::Small8().Params(&host);
    BadBlockMgr* s = nullptr;
    // The object comes back through the last argument, while the return value tells whether one
    // was built. The caller owns it and releases it with DeleteObj, as with Construct.
    EXPECT_TRUE(BadBlockMgr::BBSchemeContruct(q, &params, &s));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
    s->DeleteObj();

    // q still holds the callback of 0xB5 here, so the null check that follows shows that a failed
    // lookup clears the output and does not leave the old callback in place.
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(7, &q));
    EXPECT_EQ(q, nullptr);

    // Any non-null text would do: it makes the null found afterwards proof that BBSchemeGetName
    // itself cleared the variable.
    name = "x";
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(&QueryNoName, &name));
    EXPECT_EQ(name, nullptr);
    // A recognisable non-null address used for comparison alone. No scheme object lives there, so
    // it must not be dereferenced or released.
    BadBlockMgr* keep = reinterpret_cast<BadBlockMgr*>(&name);
    s = keep;
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(&QueryNoName, &params, &s));  // answers with no function
    // On failure BBSchemeContruct leaves the output as it was, unlike the other two helpers, which
    // set theirs to null. A caller therefore has to go by the return value, or clear its pointer
    // beforehand.
    EXPECT_EQ(s, keep);
}

// Talks to a registered callback directly. 0x116 suits this because its texts are its own while
// its construct function is the one of BBMgr_Skip.
TEST_F(RegistryTest, QueryAnswersAndRefusesOtherQuestions) {
    BadBlockMgr::BBQueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x116, &q));
    void* v = nullptr;
    EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &v));
    EXPECT_STREQ(static_cast<const char*>(v), "BBMgr_Skip_With_3ByteECC");
    EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_CONSTRUCT, &v));
    // The function travels packed in the void pointer, like the number in Ask(), and has to be
    // unpacked before it can be compared.
    EXPECT_EQ(BadBlockMgr::UnpackConstruct(v), &BBMgr_Skip::Construct);
    // Loads v with its own address, a value that the callback would hardly store by chance, so
    // that an overwrite would show up below.
    v = &v;
    // The cast makes a question outside the four asked elsewhere in these tests; the callback has
    // to answer false and leave the output untouched.
    EXPECT_FALSE(q(static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(4), &v));
    EXPECT_EQ(v, &v);  // nothing stored
}

}  // namespace
