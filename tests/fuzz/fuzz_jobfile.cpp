// Fuzz target for the job file: the TOML text through the runner's parser
// and every check it makes before a simulation starts (JobFile.h,
// JobCheck.h); no job runs. Each input is the text of a job file. A bad
// job must end in a JobFileError whose message is one line of printable
// ASCII naming the file; any other exception, an abort or anything the
// sanitizers catch is a fault the fuzzer keeps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "JobCheck.h"
#include "JobFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const job::Job j = job::ParseJob(text, "fuzz.toml");
        job::CheckJob(j, "fuzz-job-out");
    } catch (const job::JobFileError& e) {
        const std::string m = e.what();
        for (const char c : m)
            if (c < 0x20 || c > 0x7E) std::abort();  // one line of printable text
        if (m.find(": error: ") == std::string::npos) std::abort();
    }
    return 0;
}
