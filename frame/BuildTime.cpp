/*
 * Gives the build date and time as one string fixed at compilation.
 */
#include "BuildTime.h"

const char* ModuleBuildTime() { return __DATE__ " " __TIME__; }
