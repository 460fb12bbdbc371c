// The scheme registry: 256 query functions in registration order, the debug
// list of all schemes and the choice of the job's scheme by its number.
//
// The module's schemes are registered at start-up from the scheme list
// (SchemeList.h), in its order, before anything else can register. The table
// and its count are constant-initialised: a registration that runs before
// this file's own initialisers still finds them ready.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "SchemeList.h"
#include "platform/Ose.h"

namespace {

constexpr const char kFile[] = "BadBlockMgrRegistry";

using ErrorSite = BadBlockMgr::ErrorSite;
constexpr ErrorSite kErrNullEntry{errs::kInternal, 140};
constexpr ErrorSite kErrMissingSetting{errs::kSetting, 200};
constexpr ErrorSite kErrUnsupported{errs::kSetting, 215};
constexpr ErrorSite kErrQueryName{errs::kSetting, 224};
constexpr ErrorSite kErrConstruct{errs::kSetting, 240};
constexpr ErrorSite kErrNullParams{errs::kInternal, 190};

const char kErrMsgQueryBBScheme[] = "Error querying BadBlocking Scheme";
const char kErrMsgConBBScheme[] = "Error constructing BadBlocking Scheme";

constexpr size_t kListBufBytes = 2048;
constexpr size_t kListFlushAt = 1024;
constexpr size_t kListLineBytes = 256;
constexpr size_t kSettingNameChars = 99;

[[noreturn]] void RaiseVia(FlashProgAPI* api, const ErrorSite& e, const char* text) {
    api->ExceptionThrow(e.code, e.line, kFile, text);
    std::abort();  // the host's error operation does not return
}

}  // namespace

constinit BadBlockMgr::BBQueryFn BadBlockMgr::BBQ_Ptrs[BadBlockMgr::kMaxSchemes] = {};
constinit int BadBlockMgr::iNumBBQEntries = 0;

namespace {
[[maybe_unused]] const int kSchemesRegistered = schemes::RegisterAll();
}  // namespace

// ---------------------------------------------------------------------------
// Answers in the pointer-sized slot.

void* BadBlockMgr::PackConstruct(BBConstructFn fn) { return reinterpret_cast<void*>(fn); }

BadBlockMgr::BBConstructFn BadBlockMgr::UnpackConstruct(void* v) { return reinterpret_cast<BBConstructFn>(v); }

void* BadBlockMgr::PackId(int id) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(id)); }

BadBlockMgr::ulong BadBlockMgr::UnpackId(void* v) {
    return static_cast<ulong>(reinterpret_cast<std::intptr_t>(v));
}

bool BadBlockMgr::AnswerQuery(BB_SUPPORT_QUERY_E query, void** out, const BBSchemeEntry& e) {
    if (out == nullptr) return false;
    switch (query) {
        case BB_QUERY_NAME: *out = const_cast<char*>(e.name); return true;
        case BB_QUERY_UNIQUE_ID: *out = PackId(e.id); return true;
        case BB_QUERY_FILE_NAME: *out = const_cast<char*>(e.file); return true;
        case BB_QUERY_CONSTRUCT: *out = PackConstruct(e.construct); return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Registration and listing.

int BadBlockMgr::AddBBScheme(BBQueryFn query) {
    if (iNumBBQEntries >= kMaxSchemes) {
        dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", iNumBBQEntries);
        return -1;
    }
    BBQ_Ptrs[iNumBBQEntries] = query;
    return ++iNumBBQEntries;
}

int BadBlockMgr::GetAllBBSchemes() {
    std::unique_ptr<char[]> buf(new char[kListBufBytes]);
    std::snprintf(buf.get(), kListBufBytes, "%s", "Registered Bad Blocking schemes are:\n");
    size_t len = std::strlen(buf.get());

    for (int i = 0; i < iNumBBQEntries; ++i) {
        const BBQueryFn query = BBQ_Ptrs[i];
        if (query == nullptr) {
            ExcErrorMsg(kErrNullEntry.code, kErrNullEntry.line, kFile, "assert failed: fpQuery!=NULL");
            return iNumBBQEntries;  // only without a host
        }
        void* answer[4] = {nullptr, nullptr, nullptr, nullptr};
        bool ok = true;
        for (int q = 0; q < 4 && ok; ++q) ok = query(static_cast<BB_SUPPORT_QUERY_E>(q), &answer[q]);
        // A scheme without a name or file name cannot be listed either.
        ok = ok && answer[BB_QUERY_NAME] != nullptr && answer[BB_QUERY_FILE_NAME] != nullptr;

        char line[kListLineBytes];
        if (ok) {
            std::snprintf(line, sizeof line, "    %-30s\tID=0x%2X  FileName=%-20s\n",
                          static_cast<const char*>(answer[BB_QUERY_NAME]),
                          static_cast<unsigned>(UnpackId(answer[BB_QUERY_UNIQUE_ID])),
                          static_cast<const char*>(answer[BB_QUERY_FILE_NAME]));
        } else {
            std::snprintf(line, sizeof line, "%s\n", kErrMsgQueryBBScheme);
        }
        std::snprintf(buf.get() + len, kListBufBytes - len, "%s", line);
        len = std::strlen(buf.get());
        if (len >= kListFlushAt) {
            dbgprintf("%s", buf.get());
            buf[0] = '\0';
            len = 0;
        }
    }
    if (len != 0) dbgprintf("%s", buf.get());
    return iNumBBQEntries;
}

// ---------------------------------------------------------------------------
// Choice of the job's scheme.

BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, const char* settingName) {
    if (params == nullptr || params->prog_api_p == nullptr) {
        ExcErrorMsg(kErrNullParams.code, kErrNullParams.line, kFile, "assert failed: params!=NULL");
        return nullptr;
    }
    FlashProgAPI* api = params->prog_api_p;

    char name[kSettingNameChars + 1];
    std::snprintf(name, sizeof name, "%s", settingName != nullptr ? settingName : m_spec_func_BB_type);

    ulong value = 0;
    if (!api->SFValueGet(name, &value)) {
        char text[128];
        std::snprintf(text, sizeof text, "Missing parameter: %s", name);
        RaiseVia(api, kErrMissingSetting, text);
    }

    BBQueryFn chosen = nullptr;
    if (!GetBBSchemeCallBack(static_cast<int>(value), &chosen)) {
        char unsupported[128];
        std::snprintf(unsupported, sizeof unsupported, "Unsupported %s", name);
        char text[160];
        std::snprintf(text, sizeof text, "%s ID=0x%2X", unsupported, static_cast<unsigned>(value));
        RaiseVia(api, kErrUnsupported, text);
    }

    const char* display = nullptr;
    if (!BBSchemeGetName(chosen, &display)) RaiseVia(api, kErrQueryName, kErrMsgQueryBBScheme);

    char line[kEvtLogLineMax + 1];
    std::snprintf(line, sizeof line, "Bad blocking scheme = %s", display);
    api->Post2EvtLog(line);

    BadBlockMgr* scheme = nullptr;
    if (!BBSchemeContruct(chosen, params, &scheme)) RaiseVia(api, kErrConstruct, kErrMsgConBBScheme);
    return scheme;
}

bool BadBlockMgr::GetBBSchemeCallBack(int id, BBQueryFn* out) {
    if (out == nullptr) return false;
    *out = nullptr;
    for (int i = 0; i < iNumBBQEntries; ++i) {
        const BBQueryFn query = BBQ_Ptrs[i];
        if (query == nullptr) continue;
        void* answer = nullptr;
        if (query(BB_QUERY_UNIQUE_ID, &answer) && UnpackId(answer) == static_cast<ulong>(id)) {
            *out = query;
            return true;
        }
    }
    return false;
}

bool BadBlockMgr::BBSchemeGetName(BBQueryFn query, const char** name) {
    if (name == nullptr) return false;
    *name = nullptr;
    if (query == nullptr) return false;
    void* answer = nullptr;
    if (!query(BB_QUERY_NAME, &answer)) return false;
    *name = static_cast<const char*>(answer);
    return *name != nullptr;
}

bool BadBlockMgr::BBSchemeContruct(BBQueryFn query, BB_SCHEME_PARAMS* params, BadBlockMgr** out) {
    if (query == nullptr || out == nullptr) return false;
    void* answer = nullptr;
    if (!query(BB_QUERY_CONSTRUCT, &answer)) return false;
    const BBConstructFn fn = UnpackConstruct(answer);
    if (fn == nullptr) return false;
    *out = fn(params);
    return true;
}
