// nandjob: runs a job (a TOML file, see README.md) on the simulated
// programmer. It resets the platform (board, kernel, host), loads the job's
// settings and image into the host, starts the module's static process,
// plays the host's part of the handshake (signal 3 with the host object,
// answered with the algorithm object), runs the job's operations, destroys
// the algorithm (signal 4) and prints the debug console, the event log and
// any rule the module broke against the platform.
//
// Exit status: 0 success, 1 the job failed (no answer, a host error, a
// platform rule broken), 2 bad command line or job file.
#include <unistd.h>

#include <chrono>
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

#include "FlashAlg.h"
#include "FlashAlg64.h"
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
        const std::vector<uint8_t> bytes = job::LoadImageFile(j);
        if (bytes.size() > kDeviceBytes)
            throw job::JobFileError(j.path, 0, 0,
                                    "the image '" + j.image.file + "' (" + std::to_string(bytes.size()) +
                                        " bytes) is larger than the device (" + std::to_string(kDeviceBytes) +
                                        " bytes)");
        host.Image().SetBytes(0, bytes);
        std::printf("image: %zu bytes from %s\n", bytes.size(), j.image.file.c_str());
    } else if (!j.image.pattern.empty()) {
        job::GeneratePattern(host.Image(), j.image.blocks);
        host.Image().SetImageSize(uint64_t{j.image.blocks} * kPages * kPageBytes);
        std::printf("image: %u blocks of the %s pattern (%" PRIu64 " bytes)\n", static_cast<unsigned>(j.image.blocks),
                    j.image.pattern.c_str(), uint64_t{j.image.blocks} * kPages * kPageBytes);
    }
    if (j.image.size) {
        if (*j.image.size > kDeviceBytes)
            throw job::JobFileError(j.path, 0, 0,
                                    "image.size " + std::to_string(*j.image.size) + " is larger than the device (" +
                                        std::to_string(kDeviceBytes) + " bytes)");
        host.Image().SetImageSize(*j.image.size);
    }
    // The host's selection: the image's blocks (all of them for a read).
    const uint32_t blocks = ImageBlocks(j, host.Image().ImageSize());
    host.SetDefaultSelection(blocks == 0 ? kDevBlocks : blocks, true);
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

bool Has(const job::Job& j, const char* op) {
    for (const auto& o : j.operations)
        if (o == op) return true;
    return false;
}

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

// The host's side of the job: the operations in the order a programmer's
// host runs them. True when every operation passed.
bool RunOperations(sim::SimHost& host, KVAlgorithm* kv, const job::Job& j) {
    auto* flash = dynamic_cast<FlashAlg*>(kv);
    auto* paging = dynamic_cast<AlgImagePaging*>(kv);
    if (flash == nullptr || paging == nullptr) {
        std::printf("operations: the algorithm object has no device operations\n");
        return false;
    }
    const bool tty = isatty(STDOUT_FILENO) != 0;
    const bool read = Has(j, "read");
    const uint32_t imageBlocks = ImageBlocks(j, host.Image().ImageSize());
    const uint32_t blocks = read ? (imageBlocks == 0 ? kDevBlocks : imageBlocks) : imageBlocks;
    bool ok = true;
    // Which road the algorithm took for the operation just run.
    const auto* nand = dynamic_cast<const StdNand*>(kv);
    auto road = [&]() -> const char* {
        switch (nand == nullptr ? StdNand::Road::None : nand->LastRoad()) {
            case StdNand::Road::Processor: return "processor road";
            case StdNand::Road::StateMachine: return "state-machine road";
            case StdNand::Road::Streaming: return "streaming road";
            default: return nullptr;
        }
    };
    auto result = [&](const char* what, int r, int pass, bool roads = false) {
        const char* via = roads ? road() : nullptr;
        std::printf("operation %s: %d%s%s%s\n", what, r, r == pass ? "" : " (failed)", via ? ", " : "",
                    via ? via : "");
        if (r != pass) ok = false;
        return r == pass;
    };
    try {
        flash->Initialize();
        flash->PowerUp();
        std::printf("operation power-up: done\n");
        if (Has(j, "identify") || read) result("identify", flash->IDCheck(), 1);
        if (ok && Has(j, "erase")) result("erase", flash->Erase(), 0);
        if (ok && Has(j, "blank")) result("blank check", flash->BlankCheck(), 0, true);
        if (ok && (Has(j, "program") || Has(j, "verify"))) {
            host.SetCurrentOperation(10);
            const uint32_t n = (imageBlocks + j.windowBlocks - 1) / j.windowBlocks;
            for (uint32_t w = 0; w < n && ok; ++w) {
                const uint32_t first = w * j.windowBlocks;
                const uint32_t count = std::min(j.windowBlocks, imageBlocks - first);
                if (tty) {
                    std::printf("\rprogram/verify: window %u/%u", w + 1, n);
                    std::fflush(stdout);
                }
                job::WithWindow(host, first, count, [&](ImagePageInfo& info) {
                    if (tty) std::printf("\r\033[K");
                    char text[96];
                    if (Has(j, "program")) {
                        std::snprintf(text, sizeof text, "program blocks %u-%u", first, first + count - 1);
                        if (!result(text, paging->Program(info), 0, true)) return 0;
                    }
                    if (Has(j, "verify")) {
                        std::snprintf(text, sizeof text, "verify blocks %u-%u", first, first + count - 1);
                        result(text, paging->Verify(info), 0, true);
                    }
                    return 0;
                });
            }
        }
        if (ok && read) {
            // After a program in the same job the image read back must be
            // the one programmed.
            std::optional<sim::SparseImage> written;
            if (Has(j, "program")) written = host.Image();
            job::BeginRead(host);
            const uint32_t n = (blocks + j.windowBlocks - 1) / j.windowBlocks;
            for (uint32_t w = 0; w < n && ok; ++w) {
                const uint32_t first = w * j.windowBlocks;
                const uint32_t count = std::min(j.windowBlocks, blocks - first);
                if (tty) {
                    std::printf("\rread: window %u/%u (blocks %u-%u)", w + 1, n, first, first + count - 1);
                    std::fflush(stdout);
                }
                const int r = job::ReadWindow(host, *paging, first, count);
                if (tty) std::printf("\r\033[K");
                char text[96];
                std::snprintf(text, sizeof text, "read blocks %u-%u", first, first + count - 1);
                result(text, r, 0);
            }
            job::EndRead(host, blocks);
            if (ok && written) {
                bool same = true;
                for (uint32_t i = 0; i < blocks * kPages && same; ++i) {
                    const std::vector<uint8_t> want = written->Page(i);
                    const std::vector<uint8_t> got = host.Image().Page(i);
                    if (want == got) continue;
                    const auto at = std::mismatch(want.begin(), want.end(), got.begin()).first - want.begin();
                    std::printf("read back: differs from the image programmed at block %u page %u byte %u\n",
                                static_cast<unsigned>(i / kPages), static_cast<unsigned>(i % kPages),
                                static_cast<unsigned>(at));
                    same = false;
                }
                if (same)
                    std::printf("read back: %u blocks, the same as the image programmed\n",
                                static_cast<unsigned>(blocks));
                ok = ok && same;
            }
        }
        flash->PowerDown();
        std::printf("operation power-down: done\n");
    } catch (const sim::HostError& e) {
        std::printf("operation stopped by a module error: %s\n", e.what());
        ok = false;
    }
    return ok;
}

void PrintSockets(const sim::SimHost& host, const job::Job& j) {
    std::printf("---- sockets ----\n");
    for (int socket = 4; socket >= 1; --socket) {
        bool used = false;
        for (int s : j.sockets) used = used || s == socket;
        if (!used) continue;
        const int dut = sim::SimHost::DutOfSocket(socket);
        const sim::DutFailure& f = host.FailureOfDut(dut);
        if (!f.failed)
            std::printf("Skt%d (DUT%d): pass\n", socket, dut);
        else
            std::printf("Skt%d (DUT%d): FAIL in %s at address 0x%X (block %u, page %u)\n", socket, dut, OpName(f.op),
                        static_cast<unsigned>(f.value), static_cast<unsigned>(f.value >> 12),
                        static_cast<unsigned>(f.value & 0xFFF));
    }
}

// Each socket's device as a raw dump (page after page, main then spare,
// 16-bit units high byte first) up to the last block that holds data, and
// for a read the image read back. Written to a temporary name first.
bool WriteOutputs(const sim::SimHost& host, const job::Job& j, const std::string& dir) {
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
    if (Has(j, "read")) {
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
        std::printf("faults Skt%d: %zu factory-bad blocks (mark 0x%04X), %zu program fails, %zu erase fails, %zu bit "
                    "flips\n",
                    socket, f.badBlocks.size(), static_cast<unsigned>(f.markValue), f.programFail.size(),
                    f.eraseFail.size(), f.flips.size());
    }
}

void PrintReport(const sim::SimHost& host, const std::string& console) {
    std::printf("---- debug console ----\n%s", console.c_str());
    if (!console.empty() && console.back() != '\n') std::printf("\n");
    std::printf("---- event log (%zu lines) ----\n", host.EventLog().size());
    for (const auto& line : host.EventLog()) std::printf("%s\n", line.c_str());
    if (host.LastError()) std::printf("---- host error ----\n%s\n", host.LastError()->what());
    const std::string violations = sim::Violations::Describe();
    std::printf("---- platform rules broken: %zu ----\n%s", sim::Violations::Count(), violations.c_str());
    if (!violations.empty() && violations.back() != '\n') std::printf("\n");
}

int RunJob(const job::Job& j, const Options& opt) {
    static sim::SimHost host;  // outlives the module's process
    sim::SimTvxStream stream;
    const auto timeout = std::chrono::milliseconds(opt.timeoutMs);
    bool ok = true;

    ResetPlatform(host, stream, j, opt.echo);
    const ose::PROCESS self = sim::SimOse::AttachCurrentThread("host");
    const ose::PROCESS module = sim::SimOse::Start(lm_static_process);
    if (module == 0) {
        std::printf("host: the module's static process did not start\n");
        ok = false;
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
            ok = false;
        } else {
            const auto* a = ose::payload_as<lm::AlgorithmSignal>(&answer);
            alg = a ? a->alg : nullptr;
            handshake = true;
            std::printf("handshake: answer %u, algorithm object %s\n", static_cast<unsigned>(answer->sig_no),
                        a == nullptr ? "missing (short signal)" : alg ? "present" : "absent (null)");
            if (alg == nullptr) ok = false;
            ose::free_buf(&answer);
        }
    }

    bool opsOk = true;
    if (ok) opsOk = RunOperations(host, alg, j);

    if (handshake) {
        ose::SignalHead* answer =
            Exchange(lm::kSigDestruct, &lm::AlgorithmSignal::alg, alg, module, timeout);
        if (answer == nullptr) {
            std::printf("destruct: no answer to signal %u within %d ms\n",
                        static_cast<unsigned>(lm::kSigDestruct), opt.timeoutMs);
            ok = false;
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
    PrintSockets(host, j);
    if (!opsOk) ok = false;
    if (!WriteOutputs(host, j, opt.outDir)) ok = false;
    if (host.LastError()) ok = false;
    if (sim::Violations::Count() != 0) ok = false;
    std::printf("result: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    CLI::App app{"Runs a job on the simulated NAND flash gang programmer."};
    app.add_option("job", opt.jobFile, "Job file (TOML)")->capture_default_str();
    app.add_option("-t,--timeout-ms", opt.timeoutMs, "Real-time limit for each answer from the module")
        ->capture_default_str()
        ->check(CLI::Range(1, 600000));
    app.add_flag("-e,--echo", opt.echo, "Echo the debug console as the module writes it");
    app.add_flag("-c,--check", opt.checkOnly, "Only read and check the job file");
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

    job::Job j;
    try {
        j = job::LoadJob(opt.jobFile);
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
    } catch (const job::JobFileError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nandjob: %s\n", e.what());
        return 1;
    }
}
