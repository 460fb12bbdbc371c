// nandjob: runs a job (a TOML file, see README.md) on the simulated
// programmer. It resets the platform (board, kernel, host), loads the job's
// settings and image into the host, starts the module's static process,
// plays the host's part of the handshake (signal 3 with the host object,
// answered with the algorithm object), runs the job's operations, destroys
// the algorithm (signal 4) and prints the debug console, the event log and
// any rule the module broke against the platform.
//
// Exit status: 0 every populated socket passed every operation; 1 a socket
// failed or the job stopped (a module error, a failed operation, no answer,
// a platform rule broken); 2 a bad command line or job file.
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <map>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "BadBlockMgr.h"
#include "FlashAlg.h"
#include "FlashAlg64.h"
#include "JobCheck.h"
#include "JobFile.h"
#include "JobSteps.h"
#include "LM_Phapi.h"
#include "LmAlgMain.h"
#include "SimBoard.h"
#include "SimHost.h"
#include "SimNand.h"
#include "SimProgrammer.h"
#include "SimTvxStream.h"
#include "StdNand.h"
#include "SimOse.h"
#include "Violations.h"
#include "platform/Ose.h"

namespace {

struct Options {
    std::string jobFile = "jobs/main.toml";
    int timeoutMs = 5000;
    bool echo = false;
    bool checkOnly = false;
    std::string outDir = "build/job-out";
    std::string controller;  // non-empty: replaces the job's controller
};

sim::FpgaPreset PresetOf(const std::string& controller) {
    if (controller == "accelerated-r3") return sim::FpgaPreset::AccR3;
    if (controller == "accelerated-r5") return sim::FpgaPreset::AccR5;
    if (controller == "accelerated") return sim::FpgaPreset::AccR6;
    if (controller == "bit-error-records") return sim::FpgaPreset::ErrR1;
    if (controller == "streaming") return sim::FpgaPreset::TvxR2;
    return sim::FpgaPreset::Std;
}

// The streaming controller takes the windows from the host's stream.
bool Streamed(const job::Job& j) { return j.controller == "streaming"; }

using job::kBlockBytes;
using job::kDevBlocks;
using job::kDeviceBytes;
using job::kPageBytes;
using job::kPages;
using job::kUnits;

// Blocks of the image (rounded up).
uint32_t ImageBlocks(const job::Job& j, uint64_t imageBytes) {
    if (!j.image.pattern.empty()) return j.image.blocks;
    return static_cast<uint32_t>((imageBytes + kBlockBytes - 1) / kBlockBytes);
}

// The programmer of the job: the populated sockets, each device with its
// own factory bad blocks and faults.
void BuildProgrammer(sim::SimHost& host, const job::Job& j) {
    sim::ProgrammerConfig c;
    c.fpga = PresetOf(j.controller);
    for (int d = 0; d < 4; ++d) c.sockets[d].populated = false;
    for (int socket : j.sockets) c.sockets[sim::SimHost::DutOfSocket(socket)].populated = true;
    sim::Programmer().Reset(c, host);
    for (int socket : j.sockets) {
        const job::SocketFaults& f = j.faults[socket];
        sim::SimNandPackage* pkg = sim::Programmer().Package(sim::SimHost::DutOfSocket(socket));
        if (pkg == nullptr) continue;
        sim::NandFaults& nf = pkg->Faults();
        nf.factoryBad = std::set<uint32_t>(f.badBlocks.begin(), f.badBlocks.end());
        nf.factoryMarkValue = f.markValue;
        nf.markPages = f.markPages;
        nf.markSpareUnits = f.markWords;
        for (const auto& [b, p] : f.programFail) nf.programFail.insert(uint64_t{b} << 32 | p);
        nf.eraseFail = std::set<uint32_t>(f.eraseFail.begin(), f.eraseFail.end());
        for (const auto& fl : f.flips)
            nf.persistentFlips[uint64_t{fl.block} << 32 | fl.page].emplace_back(fl.unit, fl.mask);
        pkg->ApplyFactoryMarks();
    }
}

// ---- Platform ------------------------------------------------------------

// Board (default preset: board type 1), clock and violation record, kernel
// and host back to their start state, then the job's sockets, settings and
// image loaded into the host.
void ResetPlatform(sim::SimHost& host, sim::SimTvxStream& stream, const job::Job& j, bool echo) {
    sim::SimOse::Reset();
    sim::ResetCore(sim::BoardPreset::FpgaOnCs3);
    host.Reset();
    sim::SimOse::SetConsoleEcho(echo);

    uint8_t dutMask = 0;
    for (int socket : j.sockets) dutMask |= static_cast<uint8_t>(1u << sim::SimHost::DutOfSocket(socket));
    host.SetPopulatedDutMask(dutMask);

    for (const auto& s : j.settings) {
        switch (s.kind) {
            case job::Setting::Kind::Number: host.SetNumber(s.name, s.number); break;
            case job::Setting::Kind::Bytes: host.SetBytes(s.name, s.bytes); break;
            case job::Setting::Kind::Text: host.SetText(s.name, s.text); break;
        }
    }
    host.SetDeviceBlocks(kDevBlocks);
    if (!j.image.file.empty()) {
        // Its size was checked against the device before (JobCheck.h).
        const std::vector<uint8_t> bytes = job::LoadImageFile(j);
        host.Image().SetBytes(0, bytes);
        std::printf("image: %zu bytes from %s\n", bytes.size(), j.image.file.c_str());
    } else if (!j.image.pattern.empty()) {
        job::GeneratePattern(host.Image(), j.image.blocks);
        host.Image().SetImageSize(uint64_t{j.image.blocks} * kPages * kPageBytes);
        std::printf("image: %u blocks of the %s pattern (%" PRIu64 " bytes)\n", static_cast<unsigned>(j.image.blocks),
                    j.image.pattern.c_str(), uint64_t{j.image.blocks} * kPages * kPageBytes);
    }
    if (j.image.size) host.Image().SetImageSize(*j.image.size);
    // The host's selection: the image's blocks for program, verify and the
    // blank check (all of them for a read); for the erase what a host
    // selects for "erase device", the whole device, unless the job names
    // the blocks.
    const uint32_t blocks = ImageBlocks(j, host.Image().ImageSize());
    host.SetDefaultSelection(blocks == 0 ? kDevBlocks : blocks, true);
    if (j.eraseBlocks)
        host.SetDefaultEraseSelection(j.eraseBlocks->first, j.eraseBlocks->second - j.eraseBlocks->first + 1);
    else
        host.SetDefaultEraseSelection(0, kDevBlocks);
    host.SetWindowDataSrc(Streamed(j) ? ImagePageInfo::kDataSrcStream : ImagePageInfo::kDataSrcOwn);
    host.StartJob();
    BuildProgrammer(host, j);
    if (Streamed(j)) {
        // The host's stream is the image as the host holds it.
        std::vector<uint8_t> bytes(static_cast<size_t>(host.Image().ImageSize()));
        host.Image().Read(0, bytes.size(), bytes.data());
        stream.Install(host, std::move(bytes));
    }
}

// Sends a signal carrying `payload` to `to` and waits (real time) for the
// answer with the same number from `to`. Null on timeout.
template <class Sig, class Field>
ose::SignalHead* Exchange(ose::SIGSELECT sigNo, Field Sig::*field, Field payload, ose::PROCESS to,
                          std::chrono::milliseconds timeout) {
    Sig* sig = ose::alloc_as<Sig>(sigNo);
    sig->*field = payload;
    ose::SignalHead* head = sig;
    ose::send(&head, to);
    const ose::SIGSELECT selector[] = {1, sigNo};
    for (;;) {
        ose::SignalHead* answer = sim::SimOse::ReceiveFor(selector, timeout);
        if (answer == nullptr) return nullptr;
        if (ose::sender(&answer) == to) return answer;
        std::printf("host: signal %u from process %u ignored\n", static_cast<unsigned>(answer->sig_no),
                    static_cast<unsigned>(ose::sender(&answer)));
        ose::free_buf(&answer);
    }
}

// ---- The job ---------------------------------------------------------------

bool Has(const job::Job& j, const char* op) { return job::Names(j, op); }

const char* OpName(AlgorithmTypes::DEV_OP_E op) {
    switch (op) {
        case AlgorithmTypes::DEV_OP_ID: return "identify";
        case AlgorithmTypes::DEV_OP_BLANKCHECK: return "blank check";
        case AlgorithmTypes::DEV_OP_ERASE: return "erase";
        case AlgorithmTypes::DEV_OP_PROGRAM: return "program";
        case AlgorithmTypes::DEV_OP_VERIFY: return "verify";
        case AlgorithmTypes::DEV_OP_READ: return "read / ready wait / bad blocks";
        case AlgorithmTypes::DEV_OP_BBDETECT: return "bad-block detection";
        default: return "?";
    }
}

const char* RoadName(StdNand::Road r) {
    switch (r) {
        case StdNand::Road::Processor: return "processor road";
        case StdNand::Road::StateMachine: return "state-machine road";
        case StdNand::Road::Streaming: return "streaming road";
        default: return nullptr;
    }
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// The host's side of the job: the operations in the order a programmer's
// host runs them, each a step of its own. A step that fails, or a module
// error, stops the job; what stopped it and where is kept for the socket
// lines.
class JobRun {
public:
    JobRun(sim::SimHost& host, KVAlgorithm* kv, const job::Job& j)
        : m_host(host),
          m_job(j),
          m_flash(dynamic_cast<FlashAlg*>(kv)),
          m_paging(dynamic_cast<AlgImagePaging*>(kv)),
          m_nand(dynamic_cast<const StdNand*>(kv)),
          m_tty(isatty(STDOUT_FILENO) != 0),
          m_read(Has(j, "read")),
          m_imageBlocks(ImageBlocks(j, host.Image().ImageSize())) {}

    void Run() {
        if (m_flash == nullptr || m_paging == nullptr) {
            StopBefore("the algorithm object has no device operations");
            return;
        }
        bool poweredUp = false;
        try {
            PowerUp();
            poweredUp = true;
            if (Has(m_job, "identify") || m_read) Identify();
            if (!m_stopped && Has(m_job, "erase")) Erase();
            if (!m_stopped && Has(m_job, "blank")) BlankCheck();
            if (!m_stopped && (Has(m_job, "program") || Has(m_job, "verify"))) ProgramVerify();
            if (!m_stopped && m_read) Read();
        } catch (const sim::HostError& e) {
            ModuleError(e);
        }
        // The host powers the devices down after a job, also after a failed
        // one, once they were powered up.
        if (poweredUp) {
            try {
                PowerDown();
            } catch (const sim::HostError& e) {
                ModuleError(e);
            }
        }
    }

    bool Stopped() const { return m_stopped; }
    // The job stopped before any of its operations reached the devices.
    bool StoppedBeforeOperations() const { return m_stopped && !m_began; }
    const std::string& StopReason() const { return m_stopReason; }
    // The module error's own text, for the result line.
    const std::string& StopDetail() const { return m_stopDetail; }
    bool ModuleStop() const { return m_moduleStop; }
    const std::string& StopDuring() const { return m_stopDuring; }
    bool ReadDone() const { return m_readDone; }
    const std::string& ReadBackDiff() const { return m_readBackDiff; }
    StdNand::Road BlankRoad() const { return m_blankRoad; }

private:
    StdNand::Road Road() const { return m_nand == nullptr ? StdNand::Road::None : m_nand->LastRoad(); }

    // Prints an operation's result; a result other than `pass` stops the job.
    bool Result(const std::string& what, int r, int pass, bool roads = false) {
        const char* via = roads ? RoadName(Road()) : nullptr;
        std::printf("operation %s: %d%s%s%s\n", what.c_str(), r, r == pass ? "" : " (failed)", via ? ", " : "",
                    via ? via : "");
        if (r != pass && !m_stopped) {
            m_stopped = true;
            m_stopReason = Format("%s returned %d", what.c_str(), r);
            m_stopDuring.clear();
        }
        return r == pass;
    }
    void Begin(const std::string& what) {
        m_during = what;
        m_began = true;
    }
    void StopBefore(const std::string& why) {
        std::printf("operations: %s\n", why.c_str());
        m_stopped = true;
        m_stopReason = why;
    }
    void ModuleError(const sim::HostError& e) {
        std::printf("operation stopped by a module error: %s\n", job::Printable(e.what()).c_str());
        if (m_moduleStop) return;  // the first error tells
        m_stopped = true;
        m_moduleStop = true;
        m_stopReason = Format("error %u", static_cast<unsigned>(e.code));
        m_stopDetail = job::Printable(e.what());
        m_stopDuring = m_during;
    }
    void Progress(const std::string& text) {
        if (!m_tty) return;
        std::printf("\r%s", text.c_str());
        std::fflush(stdout);
    }
    void ProgressDone() {
        if (m_tty) std::printf("\r\033[K");
    }

    void PowerUp() {
        m_during = "power-up";
        m_flash->Initialize();
        m_flash->PowerUp();
        std::printf("operation power-up: done\n");
    }
    void Identify() {
        Begin("identify");
        Result("identify", m_flash->IDCheck(), 1);
    }
    void Erase() {
        Begin("erase");
        Result("erase", m_flash->Erase(), 0);
    }
    void BlankCheck() {
        Begin("blank check");
        const int r = m_flash->BlankCheck();
        m_blankRoad = Road();
        Result("blank check", r, 0, true);
    }
    // Program and verify window by window: a window is verified right after
    // it is programmed.
    void ProgramVerify() {
        m_host.SetCurrentOperation(10);
        const uint32_t w = m_job.windowBlocks;
        const uint32_t n = (m_imageBlocks + w - 1) / w;
        for (uint32_t i = 0; i < n && !m_stopped; ++i) {
            const uint32_t first = i * w;
            const uint32_t count = std::min(w, m_imageBlocks - first);
            Progress(Format("program/verify: window %u/%u", i + 1, n));
            job::WithWindow(m_host, first, count, [&](ImagePageInfo& info) {
                ProgressDone();
                const std::string blocks = Format("blocks %u-%u", first, first + count - 1);
                if (Has(m_job, "program")) {
                    Begin("program " + blocks);
                    if (!Result("program " + blocks, m_paging->Program(info), 0, true)) return 0;
                }
                if (Has(m_job, "verify")) {
                    Begin("verify " + blocks);
                    Result("verify " + blocks, m_paging->Verify(info), 0, true);
                }
                return 0;
            });
        }
    }
    // The master device into the host's image; after a program in the same
    // job the image read back is compared with the one programmed.
    void Read() {
        std::optional<sim::SparseImage> written;
        if (Has(m_job, "program")) written = m_host.Image();
        const uint32_t blocks = m_imageBlocks == 0 ? kDevBlocks : m_imageBlocks;
        job::BeginRead(m_host);
        const uint32_t w = m_job.windowBlocks;
        const uint32_t n = (blocks + w - 1) / w;
        for (uint32_t i = 0; i < n && !m_stopped; ++i) {
            const uint32_t first = i * w;
            const uint32_t count = std::min(w, blocks - first);
            Progress(Format("read: window %u/%u (blocks %u-%u)", i + 1, n, first, first + count - 1));
            const std::string what = Format("read blocks %u-%u", first, first + count - 1);
            Begin(what);
            const int r = job::ReadWindow(m_host, *m_paging, first, count);
            ProgressDone();
            Result(what, r, 0);
        }
        job::EndRead(m_host, blocks);
        if (m_stopped) return;
        m_readDone = true;
        if (written) CompareReadBack(*written, blocks);
    }
    // Only the pages the scheme hands out from the image as they are must
    // come back the same: a page the scheme makes or converts itself (a
    // table, a remark page, its own layout) is counted apart.
    void CompareReadBack(const sim::SparseImage& written, uint32_t blocks) {
        uint32_t own = 0;
        for (uint32_t i = 0; i < blocks * kPages; ++i) {
            const std::vector<uint8_t> want = written.Page(i);
            const std::vector<uint8_t> got = m_host.Image().Page(i);
            if (want == got) continue;
            if (SchemeMakesPage(i / kPages, i % kPages)) {
                ++own;
                continue;
            }
            const auto at = std::mismatch(want.begin(), want.end(), got.begin()).first - want.begin();
            m_readBackDiff = Format("block %u page %u byte %u", static_cast<unsigned>(i / kPages),
                                    static_cast<unsigned>(i % kPages), static_cast<unsigned>(at));
            std::printf("read back: differs from the image programmed at %s\n", m_readBackDiff.c_str());
            return;
        }
        std::printf("read back: %u blocks, the same as the image programmed", static_cast<unsigned>(blocks));
        if (own != 0)
            std::printf(" but for %u page%s the scheme makes itself", static_cast<unsigned>(own), own == 1 ? "" : "s");
        std::printf("\n");
    }
    // Whether the scheme programs the master's page from something other
    // than the image page itself: asked of the scheme's page mapping with a
    // one-block window.
    bool SchemeMakesPage(uint32_t block, uint32_t page) {
        BadBlockMgr* scheme = m_nand == nullptr ? nullptr : m_nand->Scheme();
        if (scheme == nullptr) return false;
        const uint8_t active = m_host.ActiveDutMask();
        int master = 0;
        while (master < 3 && (active & (1u << master)) == 0) ++master;
        return job::WithWindow(m_host, block, 1, [&](ImagePageInfo& info) {
                   BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
                   uint8_t* ptrs[4] = {nullptr, nullptr, nullptr, nullptr};
                   scheme->PageDataGet(block, page, mode, ptrs, info);
                   return ptrs[master] != info.beg_data_p + uint64_t{page} * kPageBytes ? 1 : 0;
               }) != 0;
    }
    void PowerDown() {
        m_during = "power-down";
        m_flash->PowerDown();
        std::printf("operation power-down: done\n");
    }

    sim::SimHost& m_host;
    const job::Job& m_job;
    FlashAlg* m_flash;
    AlgImagePaging* m_paging;
    const StdNand* m_nand;
    const bool m_tty;
    const bool m_read;
    const uint32_t m_imageBlocks;

    std::string m_during;  // the step running
    bool m_began = false;  // an operation of the job began
    bool m_stopped = false;
    bool m_moduleStop = false;  // by a module error
    std::string m_stopReason, m_stopDetail, m_stopDuring;
    bool m_readDone = false;
    std::string m_readBackDiff;
    StdNand::Road m_blankRoad = StdNand::Road::None;

};

// A failure address as the operation and road report it.
std::string DecodeAddress(AlgorithmTypes::DEV_OP_E op, uint32_t value, StdNand::Road blankRoad) {
    const unsigned block = value >> 12, low = value & 0xFFF;
    switch (op) {
        case AlgorithmTypes::DEV_OP_ERASE: return Format("block %u", block);
        case AlgorithmTypes::DEV_OP_BLANKCHECK:
            if (blankRoad == StdNand::Road::Processor)
                return Format("block %u, page plus word index %u, as the processor road adds them", block, low);
            return Format("block %u, page %u", block, low);
        case AlgorithmTypes::DEV_OP_PROGRAM:
        case AlgorithmTypes::DEV_OP_VERIFY: return Format("block %u, page %u", block, low);
        default: return std::string();
    }
}

// One line per populated socket; returns how many did not pass.
int PrintSockets(const sim::SimHost& host, const job::Job& j, const JobRun* run) {
    std::printf("---- sockets ----\n");
    int notPassed = 0;
    bool masterSeen = false;
    for (int socket = 4; socket >= 1; --socket) {
        bool used = false;
        for (int s : j.sockets) used = used || s == socket;
        if (!used) continue;
        const int dut = sim::SimHost::DutOfSocket(socket);
        const sim::DutFailure& f = host.FailureOfDut(dut);
        std::string line;
        // The master (the read's socket) is the first socket left in use.
        const bool wasMasterSeen = masterSeen;
        masterSeen = masterSeen || !f.failed;
        if (f.failed) {
            const std::string where = DecodeAddress(f.op, f.value, run ? run->BlankRoad() : StdNand::Road::None);
            line = Format("FAIL in %s at address 0x%X", OpName(f.op), static_cast<unsigned>(f.value));
            if (!where.empty()) line += " (" + where + ")";
        } else if (run == nullptr) {
            line = "not run";
        } else if (run->StoppedBeforeOperations()) {
            line = "not run (" + run->StopReason() + (run->StopDuring().empty() ? "" : " during " + run->StopDuring()) + ")";
        } else if (run->Stopped()) {
            line = "stopped: " + run->StopReason() + (run->StopDuring().empty() ? "" : " during " + run->StopDuring());
        } else if (!wasMasterSeen && !run->ReadBackDiff().empty()) {
            line = "FAIL in read back at " + run->ReadBackDiff();
        } else {
            line = "pass";
        }
        if (line != "pass") ++notPassed;
        std::printf("Skt%d (DUT%d): %s\n", socket, dut, line.c_str());
    }
    return notPassed;
}

// Each socket's device as a raw dump (page after page, main then spare,
// 16-bit units high byte first) up to the last block that holds data, and
// for a read the image read back. Written to a temporary name first.
bool WriteOutputs(const sim::SimHost& host, const job::Job& j, const std::string& dir, bool readDone) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "nandjob: cannot create the output directory '%s': %s\n", dir.c_str(),
                     ec.message().c_str());
        return false;
    }
    auto writeFile = [&](const std::string& name, auto&& fill) {
        const std::string path = dir + "/" + name;
        const std::string tmp = path + ".part";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            if (!out) return false;
            fill(out);
            if (!out) return false;
        }
        std::filesystem::rename(tmp, path, ec);
        if (!ec) std::printf("wrote %s\n", path.c_str());
        return !ec;
    };
    bool ok = true;
    for (int socket : j.sockets) {
        const sim::SimNandPackage* pkg = sim::Programmer().Package(sim::SimHost::DutOfSocket(socket));
        if (pkg == nullptr) continue;
        uint32_t last = 0;
        bool any = false;
        for (uint32_t row : pkg->ProgrammedRows(0)) {
            last = std::max(last, row / kPages);
            any = true;
        }
        const uint32_t blocks = any ? last + 1 : 0;
        ok = writeFile("skt" + std::to_string(socket) + ".dump", [&](std::ofstream& out) {
            std::vector<char> bytes(kPageBytes);
            for (uint32_t b = 0; b < blocks; ++b)
                for (uint32_t p = 0; p < kPages; ++p) {
                    const std::vector<uint16_t> u = pkg->PeekPage(0, b, p);
                    for (uint32_t k = 0; k < kUnits; ++k) {
                        bytes[2 * k] = static_cast<char>(u[k] >> 8);
                        bytes[2 * k + 1] = static_cast<char>(u[k] & 0xFF);
                    }
                    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                }
        }) && ok;
    }
    // The image read back exists only when a read ran to its end.
    if (Has(j, "read") && readDone) {
        const uint64_t size = host.Image().ImageSize();
        ok = writeFile("image.bin", [&](std::ofstream& out) {
            std::vector<uint8_t> page(kPageBytes);
            for (uint64_t at = 0; at < size; at += kPageBytes) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(kPageBytes, size - at));
                host.Image().Read(at, n, page.data());
                out.write(reinterpret_cast<const char*>(page.data()), static_cast<std::streamsize>(n));
            }
        }) && ok;
    }
    return ok;
}

void PrintJob(const job::Job& j) {
    std::printf("job: %s (%s)\n", j.name.c_str(), j.path.c_str());
    std::printf("controller: %s\n", j.controller.c_str());
    std::printf("sockets:");
    for (int s : j.sockets) std::printf(" %d", s);
    std::printf("\n");
    for (const auto& s : j.settings) {
        switch (s.kind) {
            case job::Setting::Kind::Number:
                std::printf("setting \"%s\" = 0x%X\n", s.name.c_str(), static_cast<unsigned>(s.number));
                break;
            case job::Setting::Kind::Bytes:
                std::printf("setting \"%s\" = %zu bytes\n", s.name.c_str(), s.bytes.size());
                break;
            case job::Setting::Kind::Text:
                std::printf("setting \"%s\" = \"%s\"\n", s.name.c_str(), s.text.c_str());
                break;
        }
    }
    for (int socket = 4; socket >= 1; --socket) {
        const job::SocketFaults& f = j.faults[socket];
        if (f.badBlocks.empty() && f.programFail.empty() && f.eraseFail.empty() && f.flips.empty()) continue;
        std::string words;
        for (uint32_t w : f.markWords) words += (words.empty() ? "" : ", ") + std::to_string(w);
        std::printf("faults Skt%d: %zu factory-bad blocks (mark 0x%04X in spare words %s), %zu program fails, %zu "
                    "erase fails, %zu bit flips\n",
                    socket, f.badBlocks.size(), static_cast<unsigned>(f.markValue), words.c_str(),
                    f.programFail.size(), f.eraseFail.size(), f.flips.size());
    }
}

// The broken rules, at most a few lines of each kind, with a count.
void PrintViolations() {
    constexpr size_t kLinesPerKind = 3;
    const std::vector<sim::Violation> all = sim::Violations::All();
    std::printf("---- platform rules broken: %zu ----\n", all.size());
    std::map<sim::ViolationKind, size_t> seen;
    for (const sim::Violation& v : all) {
        if (++seen[v.kind] > kLinesPerKind) continue;
        std::printf("%s @%" PRIu64 " ns addr 0x%08X: %s\n", sim::ToString(v.kind), v.timeNs,
                    static_cast<unsigned>(v.addr), job::Printable(v.text).c_str());
    }
    for (const auto& [kind, n] : seen)
        if (n > kLinesPerKind)
            std::printf("... and %zu more %s (%zu in all)\n", n - kLinesPerKind, sim::ToString(kind), n);
}

void PrintReport(const sim::SimHost& host, const std::string& console) {
    std::printf("---- debug console ----\n%s", console.c_str());
    if (!console.empty() && console.back() != '\n') std::printf("\n");
    std::printf("---- event log (%zu lines) ----\n", host.EventLog().size());
    for (const auto& line : host.EventLog()) std::printf("%s\n", line.c_str());
    if (host.LastError()) std::printf("---- host error ----\n%s\n", job::Printable(host.LastError()->what()).c_str());
    PrintViolations();
}

// A setting the job gave as a number that the module asked for as bytes,
// or the other way round: the host answered that it has no such setting.
void PrintSettingWarnings(const sim::SimHost& host) {
    for (const auto& [name, askedNumber] : host.KindMismatches())
        std::printf("warning: setting \"%s\" is given as %s, but the module asks for %s: the host answered "
                    "that the job has no such setting\n",
                    job::Printable(name).c_str(), askedNumber ? "text or bytes" : "a number",
                    askedNumber ? "a number" : "bytes");
}

int RunJob(const job::Job& j, const Options& opt) {
    static sim::SimHost host;  // outlives the module's process
    sim::SimTvxStream stream;
    const auto timeout = std::chrono::milliseconds(opt.timeoutMs);
    bool ok = true;
    std::string failure;  // why the job failed, for the result line
    auto fail = [&](const std::string& why) {
        if (failure.empty()) failure = why;
        ok = false;
    };

    ResetPlatform(host, stream, j, opt.echo);
    const ose::PROCESS self = sim::SimOse::AttachCurrentThread("host");
    const ose::PROCESS module = sim::SimOse::Start(lm_static_process);
    if (module == 0) {
        std::printf("host: the module's static process did not start\n");
        fail("the module's process did not start");
    }
    std::printf("host: process %u, module: process %u (%s)\n", static_cast<unsigned>(self),
                static_cast<unsigned>(module), lm_static_process.name ? lm_static_process.name : "?");

    KVAlgorithm* alg = nullptr;
    bool handshake = false;
    if (ok) {
        ose::SignalHead* answer = Exchange(lm::kSigProgApi, &lm::ProgApiSignal::api,
                                           static_cast<FlashProgAPI*>(&host), module, timeout);
        if (answer == nullptr) {
            std::printf("handshake: no answer to signal %u within %d ms\n",
                        static_cast<unsigned>(lm::kSigProgApi), opt.timeoutMs);
            fail("no answer to the handshake");
        } else {
            const auto* a = ose::payload_as<lm::AlgorithmSignal>(&answer);
            alg = a ? a->alg : nullptr;
            handshake = true;
            std::printf("handshake: answer %u, algorithm object %s\n", static_cast<unsigned>(answer->sig_no),
                        a == nullptr ? "missing (short signal)" : alg ? "present" : "absent (null)");
            if (alg == nullptr) fail("no algorithm object");
            ose::free_buf(&answer);
        }
    }

    std::optional<JobRun> run;
    if (ok) {
        run.emplace(host, alg, j);
        run->Run();
    }

    if (handshake) {
        ose::SignalHead* answer =
            Exchange(lm::kSigDestruct, &lm::AlgorithmSignal::alg, alg, module, timeout);
        if (answer == nullptr) {
            std::printf("destruct: no answer to signal %u within %d ms\n",
                        static_cast<unsigned>(lm::kSigDestruct), opt.timeoutMs);
            fail("no answer to the destruction");
        } else {
            std::printf("destruct: answer %u\n", static_cast<unsigned>(answer->sig_no));
            ose::free_buf(&answer);
        }
    }

    if (module != 0) sim::SimOse::Kill(module);
    const std::string console = sim::SimOse::Console();
    host.CheckLeaks();
    sim::SimOse::Kill(self);
    sim::SimOse::Reset();  // records signal buffers still held as leaks
    if (Streamed(j)) stream.Uninstall(host);
    PrintReport(host, console);
    PrintSettingWarnings(host);
    const int notPassed = PrintSockets(host, j, run ? &*run : nullptr);
    // The result line names a module error first, then the sockets.
    std::string stop;
    if (run && run->Stopped()) {
        stop = "the job stopped: " + run->StopReason();
        if (!run->StopDuring().empty()) stop += " during " + run->StopDuring();
        if (!run->StopDetail().empty()) stop += " (" + run->StopDetail() + ")";
        if (run->ModuleStop()) fail(stop);
    }
    if (notPassed != 0) fail(Format("%d of %zu sockets did not pass", notPassed, j.sockets.size()));
    if (!stop.empty()) fail(stop);
    if (!WriteOutputs(host, j, opt.outDir, run && run->ReadDone())) fail("the outputs could not be written");
    if (host.LastError()) fail("a module error");
    if (sim::Violations::Count() != 0) fail(Format("%zu platform rules broken", sim::Violations::Count()));
    if (ok)
        std::printf("result: ok\n");
    else
        std::printf("result: FAILED: %s\n", failure.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    CLI::App app{"Runs a job on the simulated NAND flash gang programmer."};
    app.footer(
        "Exit status: 0 every populated socket passed every operation of the job; 1 a socket failed or the job\n"
        "stopped (a module error, a failed operation, no answer from the module, a platform rule broken);\n"
        "2 a bad command line or job file (one line: file:line:column: error: ...), nothing written.\n"
        "The erase selects the whole device unless the job gives [job] erase_blocks = [first, last].");
    app.add_option("job", opt.jobFile, "Job file (TOML)")->capture_default_str();
    app.add_option("-t,--timeout-ms", opt.timeoutMs, "Real-time limit for each answer from the module")
        ->capture_default_str()
        ->check(CLI::Range(1, 600000));
    app.add_flag("-e,--echo", opt.echo, "Echo the debug console as the module writes it");
    app.add_flag("-c,--check", opt.checkOnly,
                 "Only read and check the job file, its image and the output folder; run nothing");
    std::string known;
    for (const auto& c : job::Controllers()) known += "\n  " + std::string(c.name) + ": " + std::string(c.what);
    app.add_option("--controller", opt.controller, "Controller variant instead of the job's:" + known)
        ->check([](const std::string& v) {
            return job::KnownController(v) ? std::string() : "unknown controller (known: " + job::ControllerNames() + ")";
        });
    app.add_option("-o,--out", opt.outDir, "Directory for the device dumps and the image read back")
        ->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }

    // Every check that needs no simulation, before anything starts.
    job::Job j;
    try {
        j = job::LoadJob(opt.jobFile);
        job::CheckJob(j, opt.outDir);
    } catch (const job::JobFileError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    if (!opt.controller.empty()) j.controller = opt.controller;
    PrintJob(j);
    if (opt.checkOnly) {
        std::printf("job file ok\n");
        return 0;
    }
    try {
        return RunJob(j, opt);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nandjob: %s\n", e.what());
        return 1;
    }
}
