#pragma once
// Loading plug-in modules (*.dlr, *.dlt, *.dlo) and the directory of loaded modules.
#include <memory>
#include <string>
#include <vector>

#include "MaxTypes.h"

class ClassDesc;

// Entry points a module exports (extern "C").
typedef const TCHAR* (*LibDescriptionFn)();
typedef int (*LibNumberClassesFn)();
typedef ClassDesc* (*LibClassDescFn)(int);
typedef ULONG (*LibVersionFn)();
typedef int (*LibInitializeFn)();
typedef int (*LibShutdownFn)();
typedef ULONG (*CanAutoDeferFn)();
typedef BOOL (*DllMainFn)(HINSTANCE, ULONG, void*);

constexpr ULONG DLL_PROCESS_DETACH = 0;
constexpr ULONG DLL_PROCESS_ATTACH = 1;

class DllDesc {
public:
    const MCHAR* GetFileName() const { return fileName_.c_str(); }
    const MCHAR* GetFullPath() const { return path_.c_str(); }
    const MCHAR* Description() const { return description_.c_str(); }
    HINSTANCE GetHandle() const { return handle_; }
    int NumberOfClasses() const { return static_cast<int>(classes_.size()); }
    ClassDesc* operator[](int i) const { return i >= 0 && i < NumberOfClasses() ? classes_[static_cast<size_t>(i)] : nullptr; }
    bool IsLoaded() const { return handle_ != nullptr; }

private:
    friend class PluginManagerAccess;
    std::wstring fileName_;
    std::wstring path_;
    std::wstring description_;
    HINSTANCE handle_ = nullptr;
    std::vector<ClassDesc*> classes_;
    LibShutdownFn shutdown_ = nullptr;
    DllMainFn dllMain_ = nullptr;
};

class DllDir {
public:
    int Count() const { return static_cast<int>(dlls_.size()); }
    DllDesc& operator[](int i) { return *dlls_.at(static_cast<size_t>(i)); }
    // Index of the module with that handle, -1 when none.
    int FindHandle(HINSTANCE h) const;

private:
    friend class PluginManagerAccess;
    std::vector<std::unique_ptr<DllDesc>> dlls_;
};

namespace host {

struct PluginProblem {
    std::wstring file; // file name of the module
    std::wstring reason;
};

// Loads modules the way the host does: dlopen (RTLD_NOW | RTLD_LOCAL), entry points checked,
// DllMain (when exported) and LibInitialize called, every class registered, the module
// recorded. A module failing any step is reported (host log and problems) by name and
// skipped; the others load. unloadAll calls LibShutdown in reverse order, then dlclose.
class PluginManager {
public:
    static PluginManager& instance();
    // Loads every *.dlr, *.dlt and *.dlo of the folder in name order; answers how many loaded.
    int loadFolder(const std::wstring& folder, std::vector<PluginProblem>* problems = nullptr);
    bool loadFile(const std::wstring& path, PluginProblem* problem = nullptr);
    void unloadAll();
    DllDir& dllDir() { return dir_; }

private:
    DllDir dir_;
};

} // namespace host
