// The scheme list: every registration of the module, in registry order.
//
// Each row gives the number (the value of "Bad block handling type"), the
// display name, the file-name text the debug list prints and the Construct
// function the registry hands out. The registry is filled from the list at
// start-up, one AddBBScheme per row, so the list's order is the order of the
// registry and of its debug list. A second registration of an existing class
// under its own number and name (an alias) is one more row with that class's
// Construct; it needs no file.
//
// Adding a scheme: write its class (bbm/schemes/, any file name) and add its
// row at its place in SchemeList.cpp. The comment rows there give the place
// of every scheme still to come. Nothing else lists schemes.
#pragma once

#include <cstddef>
#include <span>

#include "BadBlockMgr.h"

namespace schemes {

using Row = BadBlockMgr::BBSchemeEntry;

// The rows in registry order.
std::span<const Row> List();

// The row of a number, null when the list has none. Schemes that build
// another scheme inside them look it up here.
const Row* Find(BadBlockMgr::ulong id);

// Builds the scheme of a number from the construction record; null when the
// list has no such number.
BadBlockMgr* Build(BadBlockMgr::ulong id, BadBlockMgr::BB_SCHEME_PARAMS* params);

// Registers every row with the registry, once; the registry's count.
int RegisterAll();

// Construct functions of scheme classes that have no header of their own.
BadBlockMgr* ConstructFileSystemStyle(BadBlockMgr::BB_SCHEME_PARAMS* params);
BadBlockMgr* ConstructSamsungGbbm2(BadBlockMgr::BB_SCHEME_PARAMS* params);
BadBlockMgr* ConstructGbbm22Trv(BadBlockMgr::BB_SCHEME_PARAMS* params);
BadBlockMgr* ConstructHobrantRba(BadBlockMgr::BB_SCHEME_PARAMS* params);
BadBlockMgr* ConstructAdiXsr(BadBlockMgr::BB_SCHEME_PARAMS* params);
BadBlockMgr* ConstructGbbm2Upcb(BadBlockMgr::BB_SCHEME_PARAMS* params);
BadBlockMgr* ConstructGbbm22Qln(BadBlockMgr::BB_SCHEME_PARAMS* params);
BadBlockMgr* ConstructGbbm22Obry(BadBlockMgr::BB_SCHEME_PARAMS* params);
BadBlockMgr* ConstructSamsungGbbm2Xsr(BadBlockMgr::BB_SCHEME_PARAMS* params);
BadBlockMgr* ConstructDatalightV33Bcm5892(BadBlockMgr::BB_SCHEME_PARAMS* params);
BadBlockMgr* ConstructDatalightFlashFxTera(BadBlockMgr::BB_SCHEME_PARAMS* params);
BadBlockMgr* ConstructEmpSdkr2a(BadBlockMgr::BB_SCHEME_PARAMS* params);
BadBlockMgr* ConstructCaddenyNand(BadBlockMgr::BB_SCHEME_PARAMS* params);

}  // namespace schemes
