// The module's build time, as the NAND algorithm and the schemes print it
// ("Mmm dd yyyy hh:mm:ss"). One translation unit holds it, so every line
// that shows it shows the same value.
#pragma once

const char* ModuleBuildTime();
