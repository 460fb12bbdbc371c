// BBMgr_QMP_BRCM_ECC ("QMP with BRCM ECC", 0xE7): BBMgr_QualcommMPF with
// debug lines of its own in its constructor, Initialize and destructor.
#include "BBMgr_MpfVariants.h"

#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BBMgr_QMP_BRCM_ECC";

constexpr BBMgr_QualcommMPF::MpfSites kSites{
    /*missing*/ {errs::kSetting, 120},
    /*endBeyond*/ {errs::kSetting, 126},
    /*layout*/ {errs::kSetting, 140},
    /*alloc*/ {errs::kSetting, 170},
    /*pageSize*/ {errs::kSetting, 181},
    /*width*/ {errs::kSetting, 222},
    /*markOffset*/ {errs::kSetting, 215},
    /*assertEnd*/ {errs::kInternal, 268},
    /*assertStart*/ {errs::kInternal, 269},
};

}  // namespace

BBMgr_QMP_BRCM_ECC::BBMgr_QMP_BRCM_ECC(ulong dev_blocks, ulong img_blocks, ulong pages_per_blk, ulong blk_bad_max,
                                       ulong main_words, ulong spare_words, FlashProgAPI* prog_api_p,
                                       uchar dev_width, ulong die_area_start, ulong die_image_start,
                                       ulong die_area_end, ulong die_image_end, ulong dev_area_size,
                                       ulong bb_mark_offset)
    : BBMgr_QualcommMPF(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, prog_api_p,
                        dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                        bb_mark_offset) {
    dbgprintf("BBMgr_QMP_BRCM_ECC construct\n");
}

BBMgr_QMP_BRCM_ECC::~BBMgr_QMP_BRCM_ECC() { dbgprintf("BBMgr_QMP_BRCM_ECC Destruct()\n"); }

const BBMgr_QualcommMPF::MpfSites& BBMgr_QMP_BRCM_ECC::Sites() const { return kSites; }
const char* BBMgr_QMP_BRCM_ECC::FileName() const { return kFile; }

void BBMgr_QMP_BRCM_ECC::Initialize() {
    dbgprintf("BBMgr_QMP_BRCM_ECC Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
}
