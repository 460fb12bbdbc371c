// The module's error vocabulary: the codes the host shows for an error that
// ends the job, and the record of where one is raised.
//
// Every raise goes through the host's ExceptionThrow, which does not return:
// the host ends the operation and shows code, file, line and text.
//
// The rule when no host is registered (the frame before the handshake,
// pieces run on their own):
//   - The raise is printed on the debug console, "Error at %s line %d: %s\n"
//     ("Error at %s line %d\n" without a text): LM_Phapi::ExceptionThrow.
//   - A raise whose callers each leave the operation after it returns
//     (LM_Phapi::ExceptionThrow, ExcErrorMsg: the frame and the NAND
//     algorithm, whose functions return after every raise).
//   - A raise declared [[noreturn]] (every raise of a scheme, of the scheme
//     registry and of the scheme helpers: BadBlockMgr::Raise, RaiseAssert)
//     ends the process after printing (LM_Phapi::ExceptionThrowNoReturn):
//     the code after it relies on never running.
// A scheme raises through its own host pointer first and through the
// frame's registered host when it has none.
#pragma once

#include <cstdint>

namespace errs {

inline constexpr uint32_t kNoBuffer = 31;        // a buffer or pool block could not be had
inline constexpr uint32_t kInternal = 32;        // a failed internal check
inline constexpr uint32_t kUnsupported = 33;     // an unsupported pin setting or operation
inline constexpr uint32_t kBoardUnknown = 37;    // the controller board type is unknown
inline constexpr uint32_t kBadArgument = 39;     // a bad argument
inline constexpr uint32_t kOutOfRange = 40;      // a block or page out of range
inline constexpr uint32_t kImageTooLarge = 41;   // the image does not fit
inline constexpr uint32_t kWorkspace = 545;      // the host's image workspace is too small
inline constexpr uint32_t kDriver = 552;         // driver initialisation or adapter pin fault
inline constexpr uint32_t kSetting = 553;        // a missing or invalid setting, a hardware fault
inline constexpr uint32_t kStreamSeek = 689;     // the host could not move its image stream

// Where an error is raised: its code and the source line it carries. The
// file name travels beside it, one per source file.
struct Site {
    uint32_t code;
    uint16_t line;
};

}  // namespace errs
