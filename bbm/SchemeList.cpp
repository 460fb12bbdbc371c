// The scheme list (SchemeList.h): one row per registration, in registry
// order. The comment rows hold the places of the schemes still to come
// (number and display name); a new scheme's row replaces its comment row.
#include "SchemeList.h"

#include <array>
#include <utility>

#include "BBMgr_BBM_XQIM.h"
#include "BBMgr_Datalight_v3.h"
#include "BBMgr_Datalight_v33.h"
#include "BBMgr_Datalight_v3MVECC.h"
#include "BBMgr_Datalight_v41.h"
#include "BBMgr_GMPF_NFC_IMX28_BBT.h"
#include "BBMgr_GMPF_NFC_IMX35_BBT.h"
#include "BBMgr_GMPF_NFC_IMX_ECC_BBT.h"
#include "BBMgr_TI_XL_FFX3.h"
#include "BBMgr_Tellwicke2.h"
#include "BBMgr_GenericMPF.h"
#include "BBMgr_HiFFS_ADI.h"
#include "BBMgr_ICERA.h"
#include "BBMgr_GorvanaTelecom.h"
#include "BBMgr_MBBS_MPF.h"
#include "BBMgr_MBBS_MPF_BCH4.h"
#include "BBMgr_MODE4.h"
#include "BBMgr_MPF_MECC.h"
#include "BBMgr_MPF_DaVinci.h"
#include "BBMgr_MPF_NPWP.h"
#include "BBMgr_MPF_Uboot.h"
#include "BBMgr_NFC_GMPF_LinBBT.h"
#include "BBMgr_MTK.h"
#include "BBMgr_MTK_QPN.h"
#include "BBMgr_MTK6516.h"
#include "BBMgr_MTK_YLT.h"
#include "BBMgr_MTK_QPN_V310.h"
#include "BBMgr_MixedStyleMPF.h"
#include "BBMgr_MonahansFamily.h"
#include "BBMgr_Monahans_FX41_MIX.h"
#include "BBMgr_MpfVariants.h"
#include "BBMgr_None.h"
#include "BBMgr_FeldoraZK4_Skip.h"
#include "BBMgr_OwnLayouts.h"
#include "BBMgr_Qualcomm.h"
#include "BBMgr_QualcommMPF.h"
#include "BBMgr_QualcommMPF_21.h"
#include "BBMgr_QmpOptionSchemes.h"
#include "BBMgr_ProtectedSkip.h"
#include "BBMgr_QualcommMPF_21_FX4.h"
#include "BBMgr_ReadBack.h"
#include "BBMgr_SAM_PocketMory.h"
#include "BBMgr_SamMS.h"
#include "BBMgr_RBA4BCM.h"
#include "BBMgr_RBA_VKT14.h"
#include "BBMgr_RBA_VKT25.h"
#include "BBMgr_Skip.h"
#include "BBMgr_SkipMPF.h"
#include "BBMgr_Skip_BBMark.h"
#include "BBMgr_SkipVariants.h"
#include "BBMgr_VqxBbt.h"
#include "BBMgr_Skip_BBT.h"
#include "BBMgr_Skip_HCC_EFFS.h"
#include "BBMgr_Skip_KSQ.h"
#include "BBMgr_Skip_MX31.h"
#include "BBMgr_Skip_MX51.h"
#include "BBMgr_Skip_iMX51_2Kpage.h"
#include "BBMgr_Skip_MLC.h"
#include "BBMgr_Skip_Nimbrel.h"
#include "BBMgr_Skip_Partition_Table.h"
#include "BBMgr_Skip_QuenbyOne.h"
#include "BBMgr_UbiPartitions.h"
#include "BBMgr_XJT_HIFFS.h"
#include "BBMgr_WEX_No_Map.h"
#include "BBMgr_ZoneSkip.h"

namespace schemes {

namespace {

constexpr Row Entry(int id, const char* name, const char* file, BadBlockMgr::BBConstructFn construct) {
    return {name, id, file, construct};
}

constexpr Row kRows[] = {
    Entry(0x0, "None", "BBMgr_None", &BBMgr_None::Construct),
    Entry(0x1, "Skip Bad Blocks", "BBMgr_Skip", &BBMgr_Skip::Construct),
    Entry(0x35, "Vornell Mode4 style", "BBMgr_MODE4", &BBMgr_MODE4::Construct),
    Entry(0x48, "Vornell Mode5 style", "BBMgr_MODE5", &BBMgr_MODE5::Construct),
    Entry(0xB, "File System style", "..\\BBMgr_FS", &ConstructFileSystemStyle),
    Entry(0x21, "Samsung GBBM2", "..\\BBMgr_GBBM2", &ConstructSamsungGbbm2),
    Entry(0x1C, "Samsung GBBM2_UPCB", "..\\BBMgr_GBBM2_UPCB", &ConstructGbbm2Upcb),
    Entry(0x27, "Skip QuenbyOne", "BBMgr_Skip_QuenbyOne", &BBMgr_Skip_QuenbyOne::Construct),
    Entry(0x33, "Tellwicke2", "BBMgr_Tellwicke2", &BBMgr_Tellwicke2::Construct),
    Entry(0x3C, "Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark", &BBMgr_Skip_BBMark::Construct),
    Entry(0x10, "Samsung Windows CE style", "BBMgr_SamMS", &BBMgr_SamMS::Construct),
    Entry(0x15, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip", &BBMgr_1000_Logical_Block_Skip::Construct),
    Entry(0x36, "1000 Logical Block Skip 2.0", "BBMgr_2_1000_LogBlock_Skip", &BBMgr_2_1000_LogBlock_Skip::Construct),
    Entry(0x41, "Tellwicke2", "BBMgr_Tellwicke2_1", &BBMgr_Tellwicke2_1::Construct),
    Entry(0x42, "Skip with Partition style", "BBMgr_Skip_Partition", &BBMgr_SkipMPF::Construct),
    Entry(0x6, "Qualcomm MSM6100 style", "BBMgr_Qualcomm", &BBMgr_Qualcomm::Construct),
    Entry(0x1A, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF", &BBMgr_QualcommMPF::Construct),
    Entry(0x9, "Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS", &BBMgr_QualcommEFS::Construct),
    Entry(0x58, "Skip_Ostravo", "BBMgr_Skip_Ostravo", &BBMgr_Skip_Ostravo::Construct),
    Entry(0x54, "Skip with KSQ", "BBMgr_Skip_KSQ", &BBMgr_Skip_KSQ::Construct),
    Entry(0x5D, "Quenby MultiPartition", "BBMgr_Quenby_MultiPartition", &BBMgr_QuenbyMP::Construct),
    Entry(0x5E, "Skip with Required Good Blocks", "BBMgr_Skip_RGB", &BBMgr_Skip_RGB::Construct),
    Entry(0x74, "Generic Multiple Partition", "BBMgr_GenericMPF", &BBMgr_GenericMPF::Construct),
    Entry(0x72, "X-Loader Skip", "BBMgr_XLoader_Skip", &BBMgr_XLoader_Skip::Construct),
    Entry(0x73, "Qualcomm Multiple Partition v2.1", "BBMgr_QualcommMPF_21", &BBMgr_QualcommMPF_21::Construct),
    Entry(0x62, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC", &BBMgr_Skip_MLC::Construct),
    Entry(0x5F, "GBBM v2.2 for QLN Image Format", "..\\BBMgr_GBBM22_QLNImageFormat", &ConstructGbbm22Qln),
    Entry(0x6B, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PrivateArea", &BBMgr_Skip_PRA::Construct),
    Entry(0x6C, "Monahans BBM", "BBMgr_Monahans", &BBMgr_Monahans::Construct),
    Entry(0x70, "OBRY GBBM v2.2", "..\\BBMgr_GBBM22_OBRY", &ConstructGbbm22Obry),
    Entry(0x78, "Skip with Partition style", "BBMgr_Skip_Partition_OMAP_boot", &BBMgr_SkipMPF_OMAP::Construct),
    Entry(0x6F, "Samsung PocketMory Filesystem", "..\\BBMgr_SAM_PocketMory", &BBMgr_SAMSUNG_Pocketmory::Construct),
    Entry(0x4C, "Datalight FlashFX Pro 3.0", "..\\BBMgr_Datalight_v3", &BBMgrDatalight_v3::Construct),
    Entry(0x69, "Marvell File System", "BBMgr_Marvell", &BBMgr_Marvell::Construct),
    Entry(0x63, "MTK File Trans format", "..\\BBMgr_MTK", &BBMgr_MTK::Construct),
    Entry(0x7F, "WEX No Map style", "BBMgr_WEX_No_Map", &BBMgrWEX_No_Map::Construct),
    Entry(0x81, "NFC MPF", "BBMgr_NFC_ECC_Multiple_Parition", &BBMgr_NFC_ECC_Multiple_Parition::Construct),
    Entry(0x86, "Skip_MX31", "BBMgr_Skip_MX31", &BBMgr_Skip_MX31::Construct),
    Entry(0x17, "Marrick Navigation Skip", "BBMgr_Marrick_Nav_Skip", &BBMgr_Marrick_Nav_Skip::Construct),
    Entry(0x38, "Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS", &BBMgr_Qualcomm6280EFS::Construct),
    Entry(0x8A, "Skip bad blocks MLC2", "BBMgr_Skip_MLC2", &BBMgr_Skip_MLC2::Construct),
    Entry(0xB0, "Skip bad blocks MLC4", "BBMgr_Skip_MLC4", &BBMgr_Skip_MLC4::Construct),
    Entry(0xBA, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5", &BBMgr_Skip_MLC5::Construct),
    Entry(0x8C, "BBM_ReadBack", "BBMgr_ReadBack", &BBMgr_ReadBack::Construct),
    Entry(0x8D, "TI X-Loader and FFX3.0", "..\\BBMgr_TI_XL_FFX3", &BBMgr_TI_XL_FFX3::Construct),
    Entry(0x8E, "FlashFX Pro 3.0 with MarvelECC", "..\\BBMgr_Datalight_v3_MVECC", &BBMgrDatalight_v3MVECC::Construct),
    Entry(0x95, "Skip with Partition style", "BBMgr_Skip_Partition_NO_OMAP_boot", &BBMgr_SkipMPF_No_OMAP::Construct),
    Entry(0x96, "Dunmere Navigation large blocks", "BBMgr_Dunmere_Nav_Skip", &BBMgr_Dunmere_Nav_Skip::Construct),
    Entry(0x2B, "Qualcomm MSM EFS Skip", "BBMgr_QualcommSkipEFS", &BBMgr_QualcommSkipEFS::Construct),
    Entry(0x98, "BBM ICERA", "..\\BBMgr_ICERA", &BBMgr_ICERA::Construct),
    Entry(0x88, "Infinion Multiple Partitions style", "BBMgr_InfinionMPF", &BBMgr_InfinionMPF::Construct),
    Entry(0x99, "Multiple Parition Skip for MLC", "BBMgr_SkipMPF_MLC", &BBMgr_SkipMPF_MLC::Construct),
    Entry(0x8B, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3", &BBMgr_Skip_MLC3::Construct),
    Entry(0x9C, "Mixed style Multiple Partition", "BBMgr_MixedStyleMPF", &BBMgr_MixedStyleMPF::Construct),
    Entry(0x9D, "MTK NAND FDM 4.5", "..\\BBMgr_MTK_FDM45", &BBMgr_MTK_FDM45::Construct),
    Entry(0xA0, "Multi-Partition w NFC an BBT", "BBMgr_NFC_GMPF_LinBBT", &BBMgr_NFC_GMPF_LinBBT::Construct),
    Entry(0x4D, "Samsung GBBM2.2 For TRV File", "..\\BBMgr_GBBM2_TRV_RFS121", &ConstructGbbm22Trv),
    Entry(0xA6, "Skip HCC EFFS", "..\\BBMgr_Skip_HCC_EFFS", &BBMgr_Skip_HCC_EFFS::Construct),
    Entry(0xAD, "Generic MPF NFC_IMX_ECC & BBT", "BBMgr_GMPF_NFC_IMX_ECC_BBT", &BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct),
    Entry(0xAE, "Caddeny NAND", "..\\BBMgr_Caddeny_NAND", &ConstructCaddenyNand),
    Entry(0x92, "EMP File System for SDKR2A", "..\\BBMgr_EMP_SDKR2A", &ConstructEmpSdkr2a),
    Entry(0xB5, "Skip with Atmel BBM Largepage", "BBMgr_Skip_Atmel_Largepage", &BBMgr_Skip::Construct),
    Entry(0x56, "BroadCom XOR Remapping", "BBMgr_KT310_Broadcom", &BBMgr_KT310_Broadcom::Construct),
    Entry(0xB1, "Skip_MX51", "BBMgr_Skip_MX51", &BBMgr_Skip_MX51::Construct),
    Entry(0xC5, "Skip_iMX51_2Kpage", "BBMgr_Skip_iMX51_2Kpage", &BBMgr_Skip_iMX51_2Kpage::Construct),
    Entry(0xB8, "Multiple Partition Uboot", "BBMgr_MPF_Uboot", &BBMgr_MPF_Uboot::Construct),
    Entry(0xB7, "Skip in Partitions with Table", "BBMgr_Skip_Partition_Table", &BBMgr_Skip_Partition_Table::Construct),
    Entry(0xBE, "Selvane Multiple Partition style", "BBMgr_SelvaneMPF", &BBMgr_SelvaneMPF::Construct),
    Entry(0xC0, "Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC", &BBMgr_Skip_Monahans_ECC::Construct),
    Entry(0xC9, "Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC", &BBMgr_Monahans_AtmelECC::Construct),
    Entry(0xCE, "Datalight FlashFX Pro 3.3", "..\\BBMgr_Datalight_v33", &BBMgrDatalight_v33::Construct),
    Entry(0xCB, "Mixed style Multiple Partition", "BBMgr_WendalSkipType", &BBMgr_WendalSkipType::Construct),
    Entry(0xD0, "FlashFX Pro 3.3 with BCM5892", "..\\BBMgr_Datalight_v33_BCM5892", &ConstructDatalightV33Bcm5892),
    Entry(0xD1, "Block 0 Only", "BBMgr_Block0Only", &BBMgr_Block0OnlyType::Construct),
    Entry(0xAC, "XSR with ADI solution", "..\\BBMgr_ADI_XSR", &ConstructAdiXsr),
    Entry(0xB2, "MTK QPN/RV3/DM7 Style", "..\\BBMgr_MTK_QPN", &BBMgr_MTK_QPN::Construct),
    Entry(0x94, "YLT NAND Training", "..\\BBMgr_MTK_YLT", &BBMgr_MTK_YLT::Construct),
    Entry(0xD2, "Datalight FlashFX Pro 4.1", "..\\BBMgr_Datalight_v41", &BBMgrDatalight_v41::Construct),
    Entry(0xD4, "FlashFX Pro 4.1 with OMAP", "..\\BBMgr_Datalight_v41_OMAP", &BBMgrDatalight_v41_OMAP::Construct),
    Entry(0xD5, "MTK_MTD_MP", "BBMgr_MTK_MTD_MP", &BBMgr_MTK_MTD_MP::Construct),
    Entry(0xD6, "MTK_MTD_MP", "..\\BBMgr_XJT_HIFFS", &BBMgr_XJT_HIFFS::Construct),
    Entry(0xD7, "Skip with Partition V21 style", "BBMgr_Skip_Partition_V21", &BBMgr_SkipMPF_V21::Construct),
    Entry(0xD9, "Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP", &BBMgr_Skip_MPF_OMAP::Construct),
    Entry(0xA9, "WEX No Map Config style", "BBMgr_WEX_No_Map_Config", &BBMgrWEX_No_Map_Config::Construct),
    Entry(0xDC, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_NFC_IMX35_BBT", &BBMgr_GMPF_NFC_IMX35_BBT::Construct),
    Entry(0xDB, "QMP with Special BB Mark", "BBMgr_QMP_spBBM", &BBMgr_QMP_spBBM::Construct),
    Entry(0xB6, "Brisewell Q410 0.4", "BBMgr_BW_Q410_04", &BBMgr_BW_Q410_04::Construct),
    Entry(0xDE, "Hobrant RBA style", "..\\BBMgr_Hobrant_RBA", &ConstructHobrantRba),
    Entry(0xDD, "Selvane Multiple Partition V2 style", "BBMgr_SelvaneMPF_V2", &BBMgr_SelvaneMPF_V2::Construct),
    Entry(0xE1, "Boot Rom", "BBMgr_BootRom", &BBMgr_BootRom::Construct),
    Entry(0xE3, "Skip_VQX_BBT", "BBMgr_Skip_VQX_BBT", &BBMgr_VQX_BBT::Construct),
    Entry(0xE6, "Monahans with InternalECC", "BBMgr_Monahans_InternalECC", &BBMgr_Monahans_InternalECC::Construct),
    Entry(0xE9, "Monahans with InternalECC V2", "BBMgr_Monahans_InternalECC_V2", &BBMgr_Monahans_InternalECC_V2::Construct),
    Entry(0xB9, "MTK QPN/RV3/DM7 Style V306", "..\\BBMgr_MTK_QPN_V306", &BBMgr_MTK_QPN_V306::Construct),
    Entry(0xE8, "MTK QPN/RV3/DM7 Style V310", "..\\BBMgr_MTK_QPN_V310", &BBMgr_MTK_QPN_V310::Construct),
    Entry(0xEC, "Monahans_FX41_MIX", "BBMgr_Monahans_FX41_MIX", &BBMgr_Monahans_FX41_MIX::Construct),
    Entry(0xED, "Skip MPF NWPP", "BBMgr_MPF_NPWP", &BBMgr_MPF_NPWP::Construct),
    Entry(0xE7, "QMP with BRCM ECC", "BBMgr_QMP_BRCM_ECC", &BBMgr_QMP_BRCM_ECC::Construct),
    Entry(0xEE, "MTK Android Nand Writer 6516", "..\\BBMgr_MTK_Android_NAND_6516", &BBMgr_MTK6516::Construct),
    Entry(0xF0, "BBM ICERA 4bit ECC", "..\\BBMgr_ICERA_4bitECC", &BBMgr_ICERA_4bitECC::Construct),
    Entry(0xF2, "Skip With ReedSolomonECC", "..\\BBMgr_Skip_With_ReedSolomonECC",
          &BBMgr_Skip_With_ReedSolomonECC::Construct),
    Entry(0xF3, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF", &BBMgr_MBBS_MPF::Construct),
    Entry(0x76, "Feldora Bad Block Management", "..\\BBMgr_FeldoraZK4_Skip", &BBMgr_FeldoraZK4_Skip::Construct),
    Entry(0xF4, "Skip_VQX_BBT_MPF", "BBMgr_Skip_VQX_BBT_MPF", &BBMgr_VQX_BBT_MPF::Construct),
    Entry(0xDA, "GORVANA", "..\\BBMgr_GorvanaTelecom", &BBMgrGORVANA::Construct),
    Entry(0xF7, "Skip BBT", "BBMgr_Skip_BBT", &BBMgr_Skip_BBT::Construct),
    Entry(0xF8, "Monahans with BCH ECC", "BBMgr_Monahans_with_BCH_ECC", &BBMgr_Monahans_with_BCH_ECC::Construct),
    Entry(0xFB, "Skip BCH24-EC", "BBMgr_Skip_BCH24EC", &BBMgr_Skip_BCH24EC::Construct),
    Entry(0xF9, "Multi bad block scheme multi partition style", "..\\BBMgr_MBBS_MPF_BCH4", &BBMgr_MBBS_MPF_BCH4::Construct),
    Entry(0xEA, "MPF MECC", "..\\BBMgr_MPF_MECC", &BBMgr_MPF_MECC::Construct),
    Entry(0xFE, "Skip with Check image ECC", "BBMgr_Skip_with_Check_image_ECC", &BBMgr_Skip_with_Check_image_ECC::Construct),
    Entry(0x101, "MPF IECC", "..\\BBMgr_MPF_IECC", &BBMgr_MPF_IECC::Construct),
    Entry(0xFC, "Generic MPF NFC IMX25 BBT", "BBMgr_GMPF_NFC_IMX25_BBT", &BBMgr_GMPF_NFC_IMX25_BBT::Construct),
    Entry(0xFA, "TESSIRO UBI Style", "..\\BBMgr_TESSIRO_UBI", &BBMgr_TESSIROUBI::Construct),
    Entry(0x103, "Skip with mixed ECC", "BBMgr_Skip_MixedECC", &BBMgr_Skip_MixedECC::Construct),
    Entry(0x105, "Skip ECC BL", "BBMgr_Skip_ECC_BL", &BBMgr_Skip_ECC_BL::Construct),
    Entry(0x106, "Samsung GBBM2 XSR", "..\\BBMgr_Samsung_GBBM2_XSR", &ConstructSamsungGbbm2Xsr),
    Entry(0x107, "Datalight FlashFX Tera", "..\\BBMgr_Datalight_FlashFX_Tera", &ConstructDatalightFlashFxTera),
    Entry(0x10A, "QMP v2.1 Enhance", "BBMgr_QualcommMPF_21_Enhance", &BBMgr_QualcommMPF_21::Construct),
    Entry(0x10B, "Skip Nimbrel", "BBMgr_Skip_Nimbrel", &BBMgr_Skip_Nimbrel::Construct),
    Entry(0x10E, "Generic MPF IMX27 BBT", "BBMgr_GMPF_NFC_IMX27_BBT", &BBMgr_GMPF_NFC_IMX27_BBT::Construct),
    Entry(0x113, "RBAVKT25", "..\\BBMgr_RBA_VKT25", &BBMgrRBAVKT25::Construct),
    Entry(0xA3, "ADI With HiFFS System", "..\\BBMgr_HiFFS_ADI", &BBMgr_ADI_HiFFS::Construct),
    Entry(0x116, "Skip With 3 ByteECC", "BBMgr_Skip_With_3ByteECC", &BBMgr_Skip::Construct),
    Entry(0x115, "RBAVKT14", "..\\BBMgr_RBA_VKT14", &BBMgrRBAVKT14::Construct),
    Entry(0x117, "Qualcomm V2.1 FlashFXPro 4", "..\\BBMgr_QualcommMPF_21_FlashFX_Pro_4", &BBMgr_QualcommMPF_21_FX4::Construct),
    Entry(0x118, "RBAVKT22", "..\\BBMgr_RBA_VKT22", &BBMgrRBAVKT22::Construct),
    Entry(0x119, "Generic MPF NFC IMX28 BBT", "BBMgr_GMPF_NFC_IMX28_BBT", &BBMgr_GMPF_NFC_IMX28_BBT::Construct),
    Entry(0x11C, "MPF - Davinci", "BBMgr_MPF_DaVinci", &BBMgr_MPF_DaVinci::Construct),
    Entry(0x11B, "Marvell Multiple Partition style", "MarvellMPF", &MarvellMPF::Construct),
    Entry(0xE4, "SKIP OMAP4RZ4100", "BBMgr_SKIP_OMAP4RZ4100", &BBMgr_SKIP_OMAP4RZ4100::Construct),
    Entry(0x100, "Selvane Multiple Partition V3 Undry", "BBMgr_SelvaneMPF_V3", &BBMgr_QualcommMPF::Construct),
    Entry(0x4B, "BBM XQIM", "BBMgr_BBM_XQIM", &BBMgr_BBM_XQIM::Construct),
    Entry(0x9A, "Tessiro Multiple Partition style", "BBMgr_TessiroHDRMPF", &BBMgr_TessiroHDRMPF::Construct),
    Entry(0x11A, "UBIFS Multiple Partition Style", "..\\BBMgr_UBIFS", &BBMgr_UBIFSMPF::Construct),
    Entry(0xC1, "BCM Rererved Style", "..\\BBMgr_RBA4BCM", &BBMgrRBA4BCM::Construct),
};

// One query function per row, answering from that row.
template <std::size_t I>
bool QueryRow(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {
    return BadBlockMgr::AnswerQuery(query, out, kRows[I]);
}

template <std::size_t... I>
constexpr std::array<BadBlockMgr::BBQueryFn, sizeof...(I)> QueryFunctions(std::index_sequence<I...>) {
    return {&QueryRow<I>...};
}

constexpr auto kQueries = QueryFunctions(std::make_index_sequence<std::size(kRows)>());

}  // namespace

std::span<const Row> List() { return kRows; }

const Row* Find(BadBlockMgr::ulong id) {
    for (const Row& r : kRows)
        if (static_cast<BadBlockMgr::ulong>(r.id) == id) return &r;
    return nullptr;
}

BadBlockMgr* Build(BadBlockMgr::ulong id, BadBlockMgr::BB_SCHEME_PARAMS* params) {
    const Row* r = Find(id);
    return r == nullptr || r->construct == nullptr ? nullptr : r->construct(params);
}

int RegisterAll() {
    static const int count = [] {
        int n = BadBlockMgr::RegisteredCount();
        for (BadBlockMgr::BBQueryFn q : kQueries) n = BadBlockMgr::AddBBScheme(q);
        return n;
    }();
    return count;
}

}  // namespace schemes
