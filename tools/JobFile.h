// A job for the simulated programmer, read from a TOML file (format in
// README.md, "Job files"). Reading checks every key and value; the first
// problem is reported as a JobFileError with the file, line and column, on
// one line whatever bytes the file holds.
//
// Header-only; the includer compiles toml++ header-only (TOML_HEADER_ONLY=1,
// TOML_EXCEPTIONS=1).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace job {

// Text from a job file or a library message made fit for a one-line
// message: control characters and bytes beyond ASCII become escapes.
inline std::string Printable(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

class JobFileError : public std::runtime_error {
public:
    JobFileError(const std::string& file, uint32_t line, uint32_t column, const std::string& what)
        : std::runtime_error(Format(file, line, column, what)) {}

private:
    static std::string Format(const std::string& file, uint32_t line, uint32_t column,
                              const std::string& what) {
        std::ostringstream s;
        s << Printable(file);
        if (line != 0) {
            s << ':' << line;
            if (column != 0) s << ':' << column;
        }
        s << ": error: " << Printable(what);
        return s.str();
    }
};

// One job setting, as the host's SFValueGet / SFByteArrayGet give it.
struct Setting {
    enum class Kind { Number, Bytes, Text };
    std::string name;
    Kind kind = Kind::Number;
    uint32_t number = 0;
    std::vector<uint8_t> bytes;
    std::string text;
    uint32_t line = 0;
};

// A place in the job file (line 0: none).
struct Where {
    uint32_t line = 0;
    uint32_t column = 0;
};

struct Image {
    std::string file;  // resolved against the job file's directory; empty: none
    std::optional<uint64_t> size;
    Where fileAt, sizeAt, blocksAt;
    // An image made on the fly instead of a file: `blocks` logical blocks
    // of the pattern ("distinct": every unit its own value, the mark word of
    // pages 0 and 1 erased, every fifth block's last four pages free).
    std::string pattern;
    uint32_t blocks = 0;
};

// Faults of one socket's device.
struct SocketFaults {
    std::vector<uint32_t> badBlocks;            // factory-bad blocks
    std::vector<uint32_t> markPages = {0, 1};   // pages that carry the mark
    std::vector<uint32_t> markWords = {0};      // spare words that carry it
    uint16_t markValue = 0x0000;
    std::vector<std::pair<uint32_t, uint32_t>> programFail;  // (block, page)
    std::vector<uint32_t> eraseFail;
    struct Flip {
        uint32_t block, page, unit;
        uint16_t mask;
    };
    std::vector<Flip> flips;                    // persistent read bit flips
    bool given = false;                         // a [faults.sktN] table was given
    Where at;                                   // where
};

struct Job {
    std::string path;  // the job file as given
    std::string name;
    std::vector<int> sockets;  // populated sockets, 1-4, ascending, no repeats
    std::vector<std::string> operations;
    std::vector<Setting> settings;
    Image image;
    bool hasFaults = false;  // a [faults] table was given
    SocketFaults faults[5];  // by socket number 1-4
    uint32_t windowBlocks = 8;  // blocks per image window
    std::string controller = "standard";  // see Controllers()
    // Blocks the erase selects, [first, last]; none given: the whole device.
    std::optional<std::pair<uint32_t, uint32_t>> eraseBlocks;
};

// The controller variants a job can name: the name, the controller's
// version register, and what it offers.
struct ControllerChoice {
    std::string_view name;
    std::string_view what;
};
inline const std::vector<ControllerChoice>& Controllers() {
    static const std::vector<ControllerChoice> c = {
        {"standard", "0x00000010, processor road only"},
        {"accelerated-r3", "0x0300F111, state machine"},
        {"accelerated-r5", "0x0500F111, state machine, second block RAM"},
        {"accelerated", "0x0600F111, state machine, busy-wait register"},
        {"bit-error-records", "0x0100F116, state machine with bit-error records"},
        {"streaming", "0x0200F112, state machine and mass-storage block; windows streamed by the host"},
    };
    return c;
}
inline bool KnownController(std::string_view name) {
    for (const auto& c : Controllers())
        if (c.name == name) return true;
    return false;
}
inline std::string ControllerNames() {
    std::string s;
    for (const auto& c : Controllers()) s += (s.empty() ? "" : ", ") + std::string(c.name);
    return s;
}

// Operations the job may name, in the order the runner would run them.
inline const std::vector<std::string_view>& KnownOperations() {
    static const std::vector<std::string_view> ops = {"identify", "erase", "blank", "program",
                                                      "verify", "read"};
    return ops;
}
inline bool KnownOperation(std::string_view name) {
    for (const auto& o : KnownOperations())
        if (o == name) return true;
    return false;
}
inline std::string OperationNames() {
    std::string s;
    for (const auto& o : KnownOperations()) s += (s.empty() ? "" : ", ") + std::string(o);
    return s;
}

namespace detail {

inline uint32_t LineOf(const toml::node& n) { return n.source().begin.line; }
inline uint32_t ColumnOf(const toml::node& n) { return n.source().begin.column; }
inline Where WhereOf(const toml::node& n) { return {LineOf(n), ColumnOf(n)}; }

[[noreturn]] inline void Fail(const std::string& file, const toml::node& n, const std::string& what) {
    throw JobFileError(file, LineOf(n), ColumnOf(n), what);
}

[[noreturn]] inline void FailKey(const std::string& file, const toml::key& k, const std::string& what) {
    throw JobFileError(file, k.source().begin.line, k.source().begin.column, what);
}

inline const toml::table& AsTable(const std::string& file, const toml::node& n, const std::string& name) {
    if (const auto* t = n.as_table()) return *t;
    Fail(file, n, "'" + name + "' must be a table");
}

inline std::string AsString(const std::string& file, const toml::node& n, const std::string& name) {
    if (const auto* s = n.as_string()) return s->get();
    Fail(file, n, "'" + name + "' must be a string");
}

inline int64_t AsInteger(const std::string& file, const toml::node& n, const std::string& name) {
    if (const auto* i = n.as_integer()) return i->get();
    Fail(file, n, "'" + name + "' must be an integer");
}

inline std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

inline void ReadJobTable(const std::string& file, const toml::table& t, Job& job) {
    for (const auto& [key, value] : t) {
        const std::string k(key.str());
        if (k == "window") {
            const int64_t w = AsInteger(file, value, "job.window");
            if (w < 1 || w > 4096) Fail(file, value, "'job.window' must be 1-4096 blocks");
            job.windowBlocks = static_cast<uint32_t>(w);
        } else if (k == "name") {
            job.name = AsString(file, value, "job.name");
        } else if (k == "controller") {
            job.controller = AsString(file, value, "job.controller");
            if (!KnownController(job.controller))
                Fail(file, value, "unknown controller '" + job.controller + "' (known: " + ControllerNames() + ")");
        } else if (k == "sockets") {
            const auto* arr = value.as_array();
            if (arr == nullptr) Fail(file, value, "'job.sockets' must be an array of socket numbers 1-4");
            bool seen[5] = {};
            for (const auto& e : *arr) {
                const int64_t s = AsInteger(file, e, "job.sockets[]");
                if (s < 1 || s > 4) Fail(file, e, "socket " + std::to_string(s) + " is not 1-4");
                if (seen[s]) Fail(file, e, "socket " + std::to_string(s) + " is named twice");
                seen[s] = true;
            }
            job.sockets.clear();
            for (int s = 1; s <= 4; ++s)
                if (seen[s]) job.sockets.push_back(s);
        } else if (k == "operations") {
            const auto* arr = value.as_array();
            if (arr == nullptr) Fail(file, value, "'job.operations' must be an array of strings");
            job.operations.clear();
            for (const auto& e : *arr) {
                std::string op = AsString(file, e, "job.operations[]");
                if (!KnownOperation(op))
                    Fail(file, e, "unknown operation \"" + op + "\" (known: " + OperationNames() + ")");
                job.operations.push_back(std::move(op));
            }
        } else if (k == "erase_blocks") {
            const auto* arr = value.as_array();
            if (arr == nullptr || arr->size() != 2)
                Fail(file, value, "'job.erase_blocks' must be [first, last]");
            uint32_t b[2] = {};
            for (size_t i = 0; i < 2; ++i) {
                const int64_t v = AsInteger(file, *arr->get(i), "job.erase_blocks[]");
                if (v < 0 || v > 4095)
                    Fail(file, *arr->get(i), "'job.erase_blocks': block " + std::to_string(v) + " is not 0-4095");
                b[i] = static_cast<uint32_t>(v);
            }
            if (b[1] < b[0]) Fail(file, value, "'job.erase_blocks': the last block is below the first");
            job.eraseBlocks = std::make_pair(b[0], b[1]);
        } else {
            FailKey(file, key,
                    "unknown key 'job." + k + "' (known: name, sockets, operations, window, controller, erase_blocks)");
        }
    }
}

inline void ReadSettings(const std::string& file, const toml::table& t, Job& job) {
    for (const auto& [key, value] : t) {
        Setting s;
        s.name = std::string(key.str());
        s.line = key.source().begin.line;
        if (s.name.empty()) FailKey(file, key, "empty setting name");
        if (const auto* i = value.as_integer()) {
            const int64_t v = i->get();
            if (v < 0 || v > int64_t{0xFFFFFFFF})
                Fail(file, value, "setting '" + s.name + "': " + std::to_string(v) +
                                      " does not fit in 32 bits unsigned");
            s.kind = Setting::Kind::Number;
            s.number = static_cast<uint32_t>(v);
        } else if (const auto* b = value.as_boolean()) {
            s.kind = Setting::Kind::Number;
            s.number = b->get() ? 1u : 0u;
        } else if (const auto* str = value.as_string()) {
            s.kind = Setting::Kind::Text;
            s.text = str->get();
        } else if (const auto* arr = value.as_array()) {
            s.kind = Setting::Kind::Bytes;
            for (const auto& e : *arr) {
                const auto* ei = e.as_integer();
                if (ei == nullptr || ei->get() < 0 || ei->get() > 255)
                    Fail(file, e, "setting '" + s.name + "': a byte array holds integers 0-255");
                s.bytes.push_back(static_cast<uint8_t>(ei->get()));
            }
        } else {
            Fail(file, value,
                 "setting '" + s.name + "' must be an integer, a boolean, a string or an array of bytes");
        }
        job.settings.push_back(std::move(s));
    }
}

inline void ReadImage(const std::string& file, const toml::table& t, Job& job) {
    for (const auto& [key, value] : t) {
        const std::string k(key.str());
        if (k == "file") {
            const std::string f = AsString(file, value, "image.file");
            if (f.empty()) Fail(file, value, "'image.file' is empty");
            if (f.find('\0') != std::string::npos) Fail(file, value, "'image.file' holds a NUL character");
            job.image.file = (f[0] == '/') ? f : DirectoryOf(file) + f;
            job.image.fileAt = WhereOf(value);
        } else if (k == "pattern") {
            job.image.pattern = AsString(file, value, "image.pattern");
            if (job.image.pattern != "distinct") Fail(file, value, "'image.pattern' must be \"distinct\"");
        } else if (k == "blocks") {
            const int64_t v = AsInteger(file, value, "image.blocks");
            if (v < 1 || v > 4096) Fail(file, value, "'image.blocks' must be 1-4096");
            job.image.blocks = static_cast<uint32_t>(v);
            job.image.blocksAt = WhereOf(value);
        } else if (k == "size") {
            const int64_t v = AsInteger(file, value, "image.size");
            if (v < 0) Fail(file, value, "'image.size' is negative");
            job.image.size = static_cast<uint64_t>(v);
            job.image.sizeAt = WhereOf(value);
        } else {
            FailKey(file, key, "unknown key 'image." + k + "' (known: file, size, pattern, blocks)");
        }
    }
}

inline std::vector<int64_t> Integers(const std::string& file, const toml::node& n, const std::string& name) {
    const auto* arr = n.as_array();
    if (arr == nullptr) Fail(file, n, "'" + name + "' must be an array of integers");
    std::vector<int64_t> out;
    for (const auto& e : *arr) out.push_back(AsInteger(file, e, name + "[]"));
    return out;
}

inline uint32_t Block(const std::string& file, const toml::node& n, int64_t v, const std::string& name) {
    if (v < 0 || v > 4095) Fail(file, n, "'" + name + "': block " + std::to_string(v) + " is not 0-4095");
    return static_cast<uint32_t>(v);
}

inline void ReadSocketFaults(const std::string& file, const toml::table& t, SocketFaults& f, const std::string& base) {
    for (const auto& [key, value] : t) {
        const std::string k(key.str());
        const std::string name = base + "." + k;
        if (k == "bad_blocks") {
            for (int64_t v : Integers(file, value, name)) f.badBlocks.push_back(Block(file, value, v, name));
        } else if (k == "mark_pages") {
            f.markPages.clear();
            for (int64_t v : Integers(file, value, name)) {
                if (v < 0 || v > 63) Fail(file, value, "'" + name + "': page " + std::to_string(v) + " is not 0-63");
                f.markPages.push_back(static_cast<uint32_t>(v));
            }
        } else if (k == "mark_words") {
            f.markWords.clear();
            for (int64_t v : Integers(file, value, name)) {
                if (v < 0 || v > 63)
                    Fail(file, value, "'" + name + "': spare word " + std::to_string(v) + " is not 0-63");
                f.markWords.push_back(static_cast<uint32_t>(v));
            }
            if (f.markWords.empty()) Fail(file, value, "'" + name + "' names no spare word");
        } else if (k == "mark_value") {
            const int64_t v = AsInteger(file, value, name);
            if (v < 0 || v >= 0xFFFF) Fail(file, value, "'" + name + "' must be 0-0xFFFE");
            f.markValue = static_cast<uint16_t>(v);
        } else if (k == "erase_fail") {
            for (int64_t v : Integers(file, value, name)) f.eraseFail.push_back(Block(file, value, v, name));
        } else if (k == "program_fail" || k == "bit_flips") {
            const auto* arr = value.as_array();
            if (arr == nullptr) Fail(file, value, "'" + name + "' must be an array of arrays");
            for (const auto& e : *arr) {
                const std::vector<int64_t> v = Integers(file, e, name + "[]");
                const size_t want = k == "program_fail" ? 2 : 4;
                if (v.size() != want)
                    Fail(file, e, "'" + name + "[]' must be " +
                                      (want == 2 ? std::string("[block, page]") : std::string("[block, page, unit, mask]")));
                const uint32_t b = Block(file, e, v[0], name);
                if (v[1] < 0 || v[1] > 63) Fail(file, e, "'" + name + "[]': page is not 0-63");
                if (want == 2) {
                    f.programFail.emplace_back(b, static_cast<uint32_t>(v[1]));
                } else {
                    if (v[2] < 0 || v[2] > 1087) Fail(file, e, "'" + name + "[]': unit is not 0-1087");
                    if (v[3] < 1 || v[3] > 0xFFFF) Fail(file, e, "'" + name + "[]': mask is not 1-0xFFFF");
                    f.flips.push_back({b, static_cast<uint32_t>(v[1]), static_cast<uint32_t>(v[2]),
                                       static_cast<uint16_t>(v[3])});
                }
            }
        } else {
            FailKey(file, key,
                    "unknown key '" + name +
                        "' (known: bad_blocks, mark_pages, mark_words, mark_value, program_fail, erase_fail, bit_flips)");
        }
    }
}

inline void ReadFaults(const std::string& file, const toml::table& t, Job& job) {
    for (const auto& [key, value] : t) {
        const std::string k(key.str());
        int socket = 0;
        if (k.size() == 4 && k.compare(0, 3, "skt") == 0 && k[3] >= '1' && k[3] <= '4') socket = k[3] - '0';
        if (socket == 0) FailKey(file, key, "unknown table 'faults." + k + "' (known: skt1, skt2, skt3, skt4)");
        ReadSocketFaults(file, AsTable(file, value, "faults." + k), job.faults[socket], "faults." + k);
        job.faults[socket].given = true;
        job.faults[socket].at = {key.source().begin.line, key.source().begin.column};
    }
}

inline bool BareKeyChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A bare value of a job file: an integer as TOML writes it (decimal with an
// optional sign, 0x, 0o, 0b; single underscores between digits) or a
// boolean. Nothing else a job needs is bare.
inline bool JobBareValue(std::string_view t) {
    if (t == "true" || t == "false") return true;
    auto digits = [](std::string_view d, auto isDigit) {
        if (d.empty() || !isDigit(d.front()) || !isDigit(d.back())) return false;
        for (size_t k = 0; k < d.size(); ++k)
            if (d[k] == '_' ? !isDigit(d[k + 1]) : !isDigit(d[k])) return false;
        return true;
    };
    auto dec = [](char c) { return c >= '0' && c <= '9'; };
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    auto oct = [](char c) { return c >= '0' && c <= '7'; };
    auto bin = [](char c) { return c == '0' || c == '1'; };
    if (t.size() > 2 && t[0] == '0' && t[1] == 'x') return digits(t.substr(2), hex);
    if (t.size() > 2 && t[0] == '0' && t[1] == 'o') return digits(t.substr(2), oct);
    if (t.size() > 2 && t[0] == '0' && t[1] == 'b') return digits(t.substr(2), bin);
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    if (t.size() > 1 && t[0] == '0') return false;  // no leading zeros
    return digits(t, dec);
}

// Refuses, before the TOML library sees the text, what that library
// (toml++ 3.3) mishandles: a byte beyond ASCII outside a comment (in a key
// it reaches an unreachable program point), a table header that does not
// start with a key character or a quote, a '}' inside an array, and
// floats, dates and times (assertions; a job has none of them: bare values
// are integers and booleans only). Job files are
// ASCII outside their comments. A lexer of its own: comments, the four
// kinds of strings, and whether a '[' opens a table header or an array.
inline void ScreenText(std::string_view text, const std::string& file) {
    uint32_t line = 1, column = 1;
    size_t i = 0;
    auto fail = [&](const std::string& what) { throw JobFileError(file, line, column, what); };
    auto step = [&](size_t n) {
        for (; n > 0 && i < text.size(); --n, ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
    };
    auto at = [&](size_t k) -> unsigned char { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0; };
    auto ascii = [&]() {
        if (at(i) >= 0x80) fail("a byte beyond ASCII outside a comment (job files are ASCII but for comments)");
    };
    if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // a byte-order mark: the library skips it
    bool inValue = false;     // after a top-level '=' until the value's end
    std::string open;         // the arrays ('[') and inline tables ('{') open in it
    bool keyNext = false;     // in an inline table, before its next '='
    auto terminator = [](unsigned char d) {
        return d == 0 || d == ' ' || d == '\t' || d == '\r' || d == '\n' || d == ',' || d == '[' || d == ']' ||
               d == '{' || d == '}' || d == '#' || d == '=' || d == '"' || d == '\'';
    };
    while (i < text.size()) {
        const unsigned char c = at(i);
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') step(1);
            continue;
        }
        if (c == '"' || c == '\'') {
            const bool multi = at(i + 1) == c && at(i + 2) == c;
            step(multi ? 3 : 1);
            for (;;) {
                if (i >= text.size()) return;  // the library reports the open string
                const unsigned char d = at(i);
                if (d == c && (!multi || (at(i + 1) == c && at(i + 2) == c))) {
                    // A closing run of up to five quotes ends a multi-line string.
                    size_t run = 0;
                    while (multi && run < 5 && at(i + run) == c) ++run;
                    step(multi ? run : 1);
                    break;
                }
                if (d == '\n' && !multi) break;  // the library refuses it
                ascii();
                step(1);
                if (c == '"' && d == '\\') {
                    // An escape: the escaped byte is checked and stepped over too.
                    if (i >= text.size()) return;
                    ascii();
                    step(1);
                }
            }
            continue;
        }
        ascii();
        if (c == '\n') {
            if (inValue && open.empty()) inValue = false;
        } else if (c == '=' && !inValue) {
            inValue = true;
            open.clear();
            keyNext = false;
        } else if (c == '=' && inValue) {
            keyNext = false;
        } else if (c == ',' && inValue) {
            keyNext = !open.empty() && open.back() == '{';
        } else if (c == '[' && !inValue) {
            size_t k = i + 1;
            while (at(k) == ' ' || at(k) == '\t') ++k;
            if (at(k) == '[') {
                ++k;
                while (at(k) == ' ' || at(k) == '\t') ++k;
            }
            const unsigned char first = at(k);
            if (k < text.size() && !BareKeyChar(first) && first != '"' && first != '\'' && first != ']') {
                step(k - i);
                ascii();
                fail("a table header must start with a key (a letter, digit, '_', '-' or a quote)");
            }
        } else if ((c == '[' || c == '{') && inValue) {
            if (open.size() > 1000) fail("arrays and inline tables nested too deep");
            open.push_back(static_cast<char>(c));
            keyNext = c == '{';
        } else if (c == ']' && inValue && !open.empty() && open.back() == '[') {
            open.pop_back();
            keyNext = false;
        } else if (c == '}' && inValue && !open.empty()) {
            if (open.back() == '[') fail("'}' inside an array");
            open.pop_back();
            keyNext = false;
        } else if (inValue && !keyNext && !terminator(c) && c != '\v' && c != '\f') {
            size_t k = i;
            while (k < text.size() && !terminator(at(k))) ++k;
            if (!JobBareValue(text.substr(i, k - i)))
                fail("'" + std::string(text.substr(i, std::min<size_t>(k - i, 40))) +
                     "' is no job value (an integer, a boolean, a string, an array or a table)");
            step(k - i);
            continue;
        }
        step(1);
    }
}

}  // namespace detail

// Parses the TOML text of a job; `file` names it in error messages.
inline Job ParseJob(std::string_view text, const std::string& file) {
    detail::ScreenText(text, file);
    toml::table root;
    try {
        root = toml::parse(text, file);
    } catch (const toml::parse_error& e) {
        throw JobFileError(file, e.source().begin.line, e.source().begin.column,
                           std::string(e.description()));
    }

    Job job;
    job.path = file;
    bool haveJob = false;
    for (const auto& [key, value] : root) {
        const std::string k(key.str());
        if (k == "job") {
            haveJob = true;
            detail::ReadJobTable(file, detail::AsTable(file, value, k), job);
        } else if (k == "settings") {
            detail::ReadSettings(file, detail::AsTable(file, value, k), job);
        } else if (k == "image") {
            detail::ReadImage(file, detail::AsTable(file, value, k), job);
        } else if (k == "faults") {
            detail::ReadFaults(file, detail::AsTable(file, value, k), job);
            job.hasFaults = true;
        } else {
            detail::FailKey(file, key, "unknown table or key '" + k + "' (known: job, settings, image, faults)");
        }
    }
    if (!haveJob) throw JobFileError(file, 0, 0, "no [job] table");
    if (job.name.empty()) throw JobFileError(file, 0, 0, "[job] has no name");
    if (job.sockets.empty()) throw JobFileError(file, 0, 0, "[job] populates no socket (sockets = [1, 2, 3, 4])");
    if (!job.image.pattern.empty() && !job.image.file.empty())
        throw JobFileError(file, 0, 0, "[image] has both a file and a pattern");
    if (!job.image.pattern.empty() && job.image.blocks == 0)
        throw JobFileError(file, 0, 0, "[image] pattern needs 'blocks'");
    if (job.image.pattern.empty() && job.image.blocks != 0)
        throw JobFileError(file, job.image.blocksAt.line, job.image.blocksAt.column,
                           "'image.blocks' without 'image.pattern' makes no image");
    for (int socket = 1; socket <= 4; ++socket) {
        const SocketFaults& f = job.faults[socket];
        if (!f.given) continue;
        bool populated = false;
        for (int s : job.sockets) populated = populated || s == socket;
        if (!populated)
            throw JobFileError(file, f.at.line, f.at.column,
                               "faults for socket " + std::to_string(socket) + ", which the job does not populate");
    }
    return job;
}

// A job file larger than this is not a job file.
constexpr uintmax_t kMaxJobFileBytes = 16u * 1024u * 1024u;

inline Job LoadJob(const std::string& file) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status)) throw JobFileError(file, 0, 0, "no such job file");
    if (std::filesystem::is_directory(status)) throw JobFileError(file, 0, 0, "the job file is a directory");
    if (!std::filesystem::is_regular_file(status)) throw JobFileError(file, 0, 0, "the job file is not a regular file");
    const uintmax_t bytes = std::filesystem::file_size(file, ec);
    if (ec) throw JobFileError(file, 0, 0, "cannot read the job file's size: " + ec.message());
    if (bytes > kMaxJobFileBytes)
        throw JobFileError(file, 0, 0, "the job file is larger than " + std::to_string(kMaxJobFileBytes) + " bytes");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw JobFileError(file, 0, 0, "cannot open the job file");
    std::string text;
    text.resize(static_cast<size_t>(bytes));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.gcount() != static_cast<std::streamsize>(text.size()))
        throw JobFileError(file, 0, 0, "cannot read the job file");
    return ParseJob(text, file);
}

// The image file's bytes (the checks of JobCheck.h ran before).
inline std::vector<uint8_t> LoadImageFile(const Job& job) {
    std::ifstream in(job.image.file, std::ios::binary);
    if (!in) throw JobFileError(job.image.file, 0, 0, "cannot open the image file");
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace job
