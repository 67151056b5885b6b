// The host's plug-in records and callback types, declared here byte for byte
// as the host lays them out (definition version 14, compatible with 8), for
// 32-bit and 64-bit Windows. The compile-time checks below pin every size and
// offset the module relies on; a mismatch is a build error, never a crash.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

struct FilterModule;        // the host's; passed back to addFilter only
struct FilterStateInfo;     // the host's; not used
struct FilterActivation;
struct FilterFunctions;
struct FilterDefinition;
struct CScriptObject;
struct CScriptValue;
class IScriptInterpreter;   // the host's; its methods throw host exceptions, never called

// Callbacks: all __cdecl (the only convention on x86_64).
typedef int(__cdecl* FilterInitProc)(FilterActivation* fa, const FilterFunctions* ff);
typedef void(__cdecl* FilterDeinitProc)(FilterActivation* fa, const FilterFunctions* ff);
typedef int(__cdecl* FilterRunProc)(const FilterActivation* fa, const FilterFunctions* ff);
typedef long(__cdecl* FilterParamProc)(FilterActivation* fa, const FilterFunctions* ff);
typedef int(__cdecl* FilterConfigProc)(FilterActivation* fa, const FilterFunctions* ff, HWND parent);
typedef void(__cdecl* FilterStringProc)(const FilterActivation* fa, const FilterFunctions* ff, char* buf);
typedef int(__cdecl* FilterStartProc)(FilterActivation* fa, const FilterFunctions* ff);
typedef int(__cdecl* FilterEndProc)(FilterActivation* fa, const FilterFunctions* ff);
typedef bool(__cdecl* FilterScriptStrProc)(FilterActivation* fa, const FilterFunctions* ff, char* buf,
                                           int buflen);
typedef void(__cdecl* ScriptFunctionPtr)(IScriptInterpreter* isi, void* fa, const CScriptValue* argv, int argc);

// The frame bitmap. Starts with a vtable pointer that the module never touches.
struct VFBitmap {
    void* vtable;
    uint32_t* data;         // first pixel in memory (the picture's bottom scan line)
    uint32_t* palette;
    int depth;              // 32 for this filter's frames
    int w, h;               // pixels
    ptrdiff_t pitch;        // bytes per row, 4 x w here
    ptrdiff_t modulo;
    ptrdiff_t size;         // bytes; not trustworthy across host versions
    ptrdiff_t offset;
};

// The host's preview window service: a plain abstract class, no destructor,
// twelve virtual slots in this order (__thiscall on i386, g++'s default).
typedef void(__cdecl* FilterPreviewButtonCallback)(bool enabled, void* data);
typedef void(__cdecl* FilterPreviewSampleCallback)(VFBitmap* bitmap, long frame, long count, void* data);

class IFilterPreview {
public:
    virtual void SetButtonCallback(FilterPreviewButtonCallback cb, void* data) = 0;
    virtual void SetSampleCallback(FilterPreviewSampleCallback cb, void* data) = 0;
    virtual bool isPreviewEnabled() = 0;
    virtual void Toggle(HWND parent) = 0;
    virtual void Display(HWND parent, bool show) = 0;
    virtual void RedoFrame() = 0;
    virtual void RedoSystem() = 0;
    virtual void UndoSystem() = 0;
    virtual void InitButton(HWND button) = 0;
    virtual void Close() = 0;
    virtual bool SampleCurrentFrame() = 0;
    virtual long SampleFrames() = 0;
};

struct FilterActivation {
    const FilterDefinition* filter;  // the host's copy of the definition
    void* filter_data;               // this instance's record
    VFBitmap* dst;                   // a reference in the host's declaration: a pointer in the ABI
    VFBitmap* src;
    VFBitmap* reserved0;
    VFBitmap* last;
    uint32_t x1, y1, x2, y2;
    FilterStateInfo* pfsi;
    IFilterPreview* ifp;             // valid only during configProc
};

// The host services table; Except* throw host C++ exceptions and are never called.
struct FilterFunctions {
    FilterDefinition*(__cdecl* addFilter)(FilterModule* fm, FilterDefinition* fd, int fd_len);
    void(__cdecl* removeFilter)(FilterDefinition* fd);
    bool(__cdecl* isFPUEnabled)();
    bool(__cdecl* isMMXEnabled)();
    void(__cdecl* InitVTables)(void* vtables);
    void(__cdecl* ExceptOutOfMemory)(const char* where);
    void(__cdecl* Except)(const char* format, ...);
    long(__cdecl* getCPUFlags)();
    long(__cdecl* getHostVersionInfo)(char* buf, int len);
};

struct ScriptFunctionDef {
    ScriptFunctionPtr func_ptr;
    const char* name;
    const char* arg_list;   // result kind, then one letter per argument: "0iiiii"
};

struct CScriptObject {
    void* Lookup;                  // null: calls resolve through func_list
    const ScriptFunctionDef* func_list;  // ends with an all-null row
    void* obj_list;                // null
};

// One script argument; argv[] has this stride.
struct CScriptValue {
    int type;                      // 1: integer
    void* thisPtr;
    union {
        int i;
        char** s;
        int64_t l;
        double d;
    } u;
};

struct FilterDefinition {
    FilterDefinition* next;        // the host's links: null in the module's copy
    FilterDefinition* prev;
    FilterModule* module;
    const char* name;
    const char* desc;
    const char* maker;
    void* private_data;
    int inst_data_size;
    FilterInitProc initProc;
    FilterDeinitProc deinitProc;
    FilterRunProc runProc;
    FilterParamProc paramProc;
    FilterConfigProc configProc;
    FilterStringProc stringProc;
    FilterStartProc startProc;
    FilterEndProc endProc;
    const CScriptObject* script_obj;
    FilterScriptStrProc fssProc;
    void* stringProc2;
    void* serializeProc;
    void* deserializeProc;
    void* copyProc;
    void* prefetchProc;
    void* copyProc2;
    void* prefetchProc2;
    void* eventProc;
};

// What the module gives as fd_len to addFilter and writes back as versions.
constexpr int kFilterDefinitionSize = static_cast<int>(sizeof(FilterDefinition));
constexpr int kFilterDefinitionVersion = 14;
constexpr int kFilterDefinitionCompatible = 8;

#define SORV_ABI_AT(type, field, off32, off64) \
    static_assert(offsetof(type, field) == (sizeof(void*) == 4 ? (off32) : (off64)), #type "::" #field)
#define SORV_ABI_SIZE(type, size32, size64) \
    static_assert(sizeof(type) == (sizeof(void*) == 4 ? (size32) : (size64)), "sizeof " #type)

SORV_ABI_SIZE(FilterDefinition, 104, 208);
SORV_ABI_AT(FilterDefinition, name, 12, 24);
SORV_ABI_AT(FilterDefinition, desc, 16, 32);
SORV_ABI_AT(FilterDefinition, maker, 20, 40);
SORV_ABI_AT(FilterDefinition, private_data, 24, 48);
SORV_ABI_AT(FilterDefinition, inst_data_size, 28, 56);
SORV_ABI_AT(FilterDefinition, initProc, 32, 64);
SORV_ABI_AT(FilterDefinition, deinitProc, 36, 72);
SORV_ABI_AT(FilterDefinition, runProc, 40, 80);
SORV_ABI_AT(FilterDefinition, paramProc, 44, 88);
SORV_ABI_AT(FilterDefinition, configProc, 48, 96);
SORV_ABI_AT(FilterDefinition, stringProc, 52, 104);
SORV_ABI_AT(FilterDefinition, startProc, 56, 112);
SORV_ABI_AT(FilterDefinition, endProc, 60, 120);
SORV_ABI_AT(FilterDefinition, script_obj, 64, 128);
SORV_ABI_AT(FilterDefinition, fssProc, 68, 136);
SORV_ABI_AT(FilterDefinition, stringProc2, 72, 144);
SORV_ABI_AT(FilterDefinition, copyProc, 84, 168);
SORV_ABI_AT(FilterDefinition, eventProc, 100, 200);

SORV_ABI_AT(FilterFunctions, addFilter, 0, 0);
SORV_ABI_AT(FilterFunctions, removeFilter, 4, 8);
SORV_ABI_AT(FilterFunctions, getHostVersionInfo, 32, 64);

SORV_ABI_AT(FilterActivation, filter_data, 4, 8);
SORV_ABI_AT(FilterActivation, dst, 8, 16);
SORV_ABI_AT(FilterActivation, src, 12, 24);
SORV_ABI_AT(FilterActivation, last, 20, 40);
SORV_ABI_AT(FilterActivation, x1, 24, 48);
SORV_ABI_AT(FilterActivation, y2, 36, 60);
SORV_ABI_AT(FilterActivation, pfsi, 40, 64);
SORV_ABI_AT(FilterActivation, ifp, 44, 72);

SORV_ABI_AT(VFBitmap, data, 4, 8);
SORV_ABI_AT(VFBitmap, palette, 8, 16);
SORV_ABI_AT(VFBitmap, depth, 12, 24);
SORV_ABI_AT(VFBitmap, w, 16, 28);
SORV_ABI_AT(VFBitmap, h, 20, 32);
SORV_ABI_AT(VFBitmap, pitch, 24, 40);
SORV_ABI_AT(VFBitmap, modulo, 28, 48);
SORV_ABI_AT(VFBitmap, size, 32, 56);
SORV_ABI_AT(VFBitmap, offset, 36, 64);

SORV_ABI_SIZE(CScriptObject, 12, 24);
SORV_ABI_AT(CScriptObject, func_list, 4, 8);
SORV_ABI_AT(CScriptObject, obj_list, 8, 16);
SORV_ABI_SIZE(ScriptFunctionDef, 12, 24);
SORV_ABI_AT(ScriptFunctionDef, name, 4, 8);
SORV_ABI_AT(ScriptFunctionDef, arg_list, 8, 16);
SORV_ABI_SIZE(CScriptValue, 16, 24);
SORV_ABI_AT(CScriptValue, thisPtr, 4, 8);
SORV_ABI_AT(CScriptValue, u, 8, 16);

#undef SORV_ABI_AT
#undef SORV_ABI_SIZE
