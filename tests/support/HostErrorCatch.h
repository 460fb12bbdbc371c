// Runs a module call and gives back the error it raised through the
// simulated host, if any, so tests compare code, line, file and text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "SimHost.h"

namespace simtest {

struct Raised {
    uint32_t code = 0;
    uint16_t line = 0;
    std::string file;
    std::string text;
    bool hasText = false;
};

template <class F>
std::optional<Raised> Catch(F&& f) {
    try {
        f();
    } catch (const sim::HostError& e) {
        return Raised{e.code, e.line, e.file, e.text, e.hasText};
    }
    return std::nullopt;
}

}  // namespace simtest
