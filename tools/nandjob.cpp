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
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "JobFile.h"
#include "LmAlgMain.h"
#include "SimBoard.h"
#include "SimHost.h"
#include "SimOse.h"
#include "Violations.h"
#include "platform/Ose.h"

namespace {

struct Options {
    std::string jobFile = "jobs/handshake.toml";
    int timeoutMs = 5000;
    bool echo = false;
    bool checkOnly = false;
};

// ---- Platform ------------------------------------------------------------

// Board (default preset: board type 1), clock and violation record, kernel
// and host back to their start state, then the job's sockets, settings and
// image loaded into the host.
void ResetPlatform(sim::SimHost& host, const job::Job& j, bool echo) {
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
    if (!j.image.file.empty()) {
        const std::vector<uint8_t> bytes = job::LoadImageFile(j);
        host.Image().SetBytes(0, bytes);
        std::printf("image: %zu bytes from %s\n", bytes.size(), j.image.file.c_str());
    }
    if (j.image.size) host.Image().SetImageSize(*j.image.size);
    host.StartJob();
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

void ListOperations(const job::Job& j) {
    for (const auto& op : j.operations) {
        bool known = false;
        for (auto k : job::KnownOperations()) known = known || (op == k);
        if (known)
            std::printf("operation %s: not yet available, skipped\n", op.c_str());
        else
            std::printf("operation %s: unknown operation, skipped\n", op.c_str());
    }
}

void PrintJob(const job::Job& j) {
    std::printf("job: %s (%s)\n", j.name.c_str(), j.path.c_str());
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
    if (j.hasFaults) std::printf("faults: not yet available, ignored\n");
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
    const auto timeout = std::chrono::milliseconds(opt.timeoutMs);
    bool ok = true;

    ResetPlatform(host, j, opt.echo);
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

    if (ok) ListOperations(j);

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
    PrintReport(host, console);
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
