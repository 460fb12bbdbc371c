// StdNand: the one-time-programmable (OTP) area. A device of this build has
// no OTP description; these operations do nothing and pass.
#include "StdNand.h"

int StdNand::BlankCheckOTP() { return 0; }
int StdNand::ProgramOTP(ImagePageInfo&) { return 0; }
int StdNand::VerifyOTP(ImagePageInfo&) { return 0; }
int StdNand::ReadOTP(ImagePageInfo&) { return 0; }
