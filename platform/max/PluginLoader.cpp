/*
 * Loads plug-in modules from shared libraries, starts them, registers their classes and takes them
 * down again. loadFolder sorts the candidates and calls loadFile for each; loadFile opens the
 * library, resolves its entry points, appends a DllDesc and lets startModule run the module's own
 * code. A module's position in dir_ is the index its classes are registered under, so modules are
 * removed only from the back, and a failed start takes its entry out again. Teardown, after a
 * failed start or in unloadAll, calls the module's exit functions and removes its classes and
 * strings before dlclose.
 */
#include "PluginLoader.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <new>

#include "ClassDesc.h"
#include "MaxWin.h"
#include "MemoryLimit.h"
#include "Notify.h"
#include "win/CodePage.h"
#include "win/RegularFile.h"

// The friend through which this code writes the private members of DllDesc and DllDir, whose
// public methods only read them.
class PluginManagerAccess {
public:
    static DllDesc& add(DllDir& dir) {
        // Held by unique_ptr, so the reference answered stays valid while the vector grows.
        dir.dlls_.push_back(std::make_unique<DllDesc>());
        return *dir.dlls_.back();
    }
    static void popBack(DllDir& dir) { dir.dlls_.pop_back(); }
    static std::wstring& fileName(DllDesc& d) { return d.fileName_; }
    static std::wstring& path(DllDesc& d) { return d.path_; }
    static std::wstring& description(DllDesc& d) { return d.description_; }
    static HINSTANCE& handle(DllDesc& d) { return d.handle_; }
    static std::vector<ClassDesc*>& classes(DllDesc& d) { return d.classes_; }
    static LibShutdownFn& shutdown(DllDesc& d) { return d.shutdown_; }
    static DllMainFn& dllMain(DllDesc& d) { return d.dllMain_; }
    static std::vector<std::unique_ptr<DllDesc>>& list(DllDir& dir) { return dir.dlls_; }
};

// A module still being started is not found here, because loadFile records the handle after
// startModule has succeeded.
int DllDir::FindHandle(HINSTANCE h) const {
    for (size_t i = 0; i < dlls_.size(); ++i) {
        if (dlls_[i]->GetHandle() == h) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

namespace host {

namespace {

std::wstring wide(const std::string& s) { return Nuvela::Win::multiByteToWide(s.data(), s.size()); }
std::string narrow(const std::wstring& s) { return Nuvela::Win::wideToMultiByte(s.data(), s.size()); }

bool isPluginFile(const std::filesystem::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".dlr" || ext == ".dlt" || ext == ".dlo";
}

// A pointer is null when the module does not export that symbol. The four named by missing() are
// required; initialize, shutdown and dllMain are optional and tested before use.
struct LibEntries {
    LibDescriptionFn description;
    LibNumberClassesFn numberClasses;
    LibClassDescFn classDesc;
    LibVersionFn version;
    LibInitializeFn initialize;
    LibShutdownFn shutdown;
    DllMainFn dllMain;

    const char* missing() const {
        return !description ? "LibDescription" : !numberClasses ? "LibNumberClasses" : !classDesc ? "LibClassDesc" : !version ? "LibVersion" : nullptr;
    }
};

LibEntries entryPoints(void* handle) {
    auto sym = [handle](const char* n) { return ::dlsym(handle, n); };
    // The values follow the member order of LibEntries, so both lists have to change together.
    return {reinterpret_cast<LibDescriptionFn>(sym("LibDescription")), reinterpret_cast<LibNumberClassesFn>(sym("LibNumberClasses")),
            reinterpret_cast<LibClassDescFn>(sym("LibClassDesc")),      reinterpret_cast<LibVersionFn>(sym("LibVersion")),
            reinterpret_cast<LibInitializeFn>(sym("LibInitialize")),    reinterpret_cast<LibShutdownFn>(sym("LibShutdown")),
            reinterpret_cast<DllMainFn>(sym("DllMain"))};
}

// Attaches and initializes a module and registers its classes; answers why it failed, or nothing.
// `initialized` tells whether LibShutdown is owed; a DllMain that refused to attach is cleared.
std::wstring startModule(LibEntries& e, void* handle, DllDesc& d, int moduleIndex, const std::wstring& name, bool& initialized) {
    if (e.dllMain && !e.dllMain(handle, DLL_PROCESS_ATTACH, nullptr)) {
        // `e` is the caller's object: clearing the pointer keeps drop in loadFile from sending
        // DLL_PROCESS_DETACH to a module that never attached.
        e.dllMain = nullptr;
        return L"DllMain refused to attach";
    }
    // Compared before LibInitialize and the class calls, so a module built for another version
    // gets no further into its start-up.
    const ULONG v = e.version();
    if (v != Get3DSMAXVersion()) {
        return L"built for host version " + std::to_wstring(v) + L", this host is " + std::to_wstring(Get3DSMAXVersion());
    }
    if (e.initialize && !e.initialize()) {
        return L"LibInitialize failed";
    }
    // Set through the reference, so it survives an exception: from here on a failure makes drop
    // call LibShutdown. A module without LibInitialize gets here too.
    initialized = true;
    const int n = e.numberClasses();
    if (n < 0 || n > 100000) {
        return L"LibNumberClasses answered " + std::to_wstring(n);
    }
    std::vector<ClassDesc*> classes;
    // Descriptors are gathered before the first one is registered, so a null one fails the module
    // with nothing in the class directory.
    for (int i = 0; i < n; ++i) {
        ClassDesc* cd = e.classDesc(i);
        if (!cd) {
            return L"LibClassDesc(" + std::to_wstring(i) + L") answered no class";
        }
        classes.push_back(cd);
    }
    const TCHAR* text = e.description();
    PluginManagerAccess::description(d) = text ? text : L"";
    for (ClassDesc* cd : classes) {
        // A class whose ids are taken does not fail the module. It is left out of classes_, so
        // NumberOfClasses counts the registered ones only.
        if (!classDirectory().add(cd, moduleIndex)) {
            log(LogLevel::Warning, L"plug-in \"" + name + L"\": class \"" + std::wstring(cd->ClassName() ? cd->ClassName() : L"") +
                                       L"\" has the ids of a class loaded before; not registered");
            continue;
        }
        PluginManagerAccess::classes(d).push_back(cd);
    }
    return {};
}

} // namespace

PluginManager& PluginManager::instance() {
    // Never deleted, so no destructor closes modules at exit; that is left to unloadAll.
    static PluginManager* manager = new PluginManager();
    return *manager;
}

int PluginManager::loadFolder(const std::wstring& folder, std::vector<PluginProblem>* problems) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    const std::filesystem::path dir(narrow(folder));
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (isPluginFile(it->path())) {
            files.push_back(it->path());
        }
    }
    // An error while stepping also ends the loop and lands here, so a folder read only in part
    // loads nothing.
    if (ec) {
        const PluginProblem p {folder, L"cannot read the plug-in folder: " + wide(ec.message())};
        log(LogLevel::Error, L"plug-in folder \"" + folder + L"\": " + p.reason);
        if (problems) {
            problems->push_back(p);
        }
        return 0;
    }
    // directory_iterator gives no defined order. Sorting makes the module indices repeatable, and
    // with them which of two classes with the same ids is registered.
    std::sort(files.begin(), files.end());
    int loaded = 0;
    for (const auto& f : files) {
        PluginProblem p;
        if (loadFile(wide(f.string()), &p)) {
            ++loaded;
        } else if (problems) {
            problems->push_back(p);
        }
    }
    return loaded;
}

bool PluginManager::loadFile(const std::wstring& path, PluginProblem* problem) {
    const std::filesystem::path fsPath(narrow(path));
    const std::wstring name = wide(fsPath.filename().string());
    // Answers false so that callers can log, fill `problem` and leave in one return statement.
    auto fail = [&](const std::wstring& reason) {
        log(LogLevel::Error, L"plug-in \"" + name + L"\" skipped: " + reason);
        if (problem) {
            *problem = {name, reason};
        }
        return false;
    };
    for (int i = 0; i < dir_.Count(); ++i) {
        if (dir_[i].GetFullPath() == path) {
            return fail(L"already loaded");
        }
    }
    // dlopen opens the file itself and would wait on a named pipe: the rule's check comes first.
    std::string notReadable;
    if (!Nuvela::Win::isRegularFileToRead(fsPath.string(), &notReadable)) {
        return fail(L"cannot load: " + wide(notReadable));
    }
    // Clears an older message, so that the dlerror call below speaks of this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the module's symbols from resolving those of modules loaded later.
    void* handle = ::dlopen(fsPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        return fail(L"cannot load: " + wide(e ? e : "unknown error"));
    }
    LibEntries e = entryPoints(handle);
    if (const char* missing = e.missing()) {
        ::dlclose(handle);
        return fail(L"missing entry point " + wide(missing));
    }
    // Read before the entry is added, so it equals the new entry's position: with two modules
    // loaded it is 2.
    const int moduleIndex = dir_.Count();
    DllDesc& d = PluginManagerAccess::add(dir_);
    // Undoes a start: the module's exit functions, then what the host keeps for it, then the
    // entry, and dlclose last because the exit functions live in the library. Exceptions are
    // swallowed so that the later steps still run. `d` dangles once popBack has run.
    auto drop = [&](const std::wstring& reason, bool initialized) {
        if (initialized && e.shutdown) {
            try {
                e.shutdown();
            } catch (...) {
            }
        }
        if (e.dllMain) {
            try {
                e.dllMain(handle, DLL_PROCESS_DETACH, nullptr);
            } catch (...) {
            }
        }
        classDirectory().removeModule(moduleIndex);
        removeStrings(handle);
        PluginManagerAccess::popBack(dir_);
        ::dlclose(handle);
        return fail(reason);
    };
    bool initialized = false;
    try {
        const std::wstring refused = startModule(e, handle, d, moduleIndex, name, initialized);
        if (!refused.empty()) {
            return drop(refused, initialized);
        }
    } catch (const std::bad_alloc&) {
        return drop(L"out of memory while loading" + memoryLimitText(), initialized);
    } catch (const std::exception& ex) {
        return drop(L"exception while loading: " + wide(ex.what()), initialized);
    } catch (...) {
        return drop(L"exception while loading", initialized);
    }
    // Filled in after a successful start; shutdown and dllMain are kept because unloadAll has no
    // LibEntries to call them from.
    PluginManagerAccess::fileName(d) = name;
    PluginManagerAccess::path(d) = path;
    PluginManagerAccess::handle(d) = handle;
    PluginManagerAccess::shutdown(d) = e.shutdown;
    PluginManagerAccess::dllMain(d) = e.dllMain;
    log(LogLevel::Info, L"plug-in \"" + name + L"\" loaded: " + std::to_wstring(d.NumberOfClasses()) + L" classes");
    return true;
}

void PluginManager::unloadAll() {
    auto& list = PluginManagerAccess::list(dir_);
    while (!list.empty()) {
        DllDesc& d = *list.back();
        // The last entry's position is the index its classes were registered under; taking modules
        // from the back keeps this true for the rest.
        const int index = static_cast<int>(list.size()) - 1;
        classDirectory().removeModule(index);
        try {
            if (auto shutdown = PluginManagerAccess::shutdown(d)) {
                shutdown();
            }
            if (auto dllMain = PluginManagerAccess::dllMain(d)) {
                dllMain(d.GetHandle(), DLL_PROCESS_DETACH, nullptr);
            }
        } catch (...) {
            // Logged and passed over, so that one module cannot keep the others from being
            // unloaded.
            log(LogLevel::Error, L"plug-in \"" + std::wstring(d.GetFileName()) + L"\": exception in LibShutdown");
        }
        // Copied out because pop_back destroys `d` and dlclose still needs the handle.
        HINSTANCE h = d.GetHandle();
        removeStrings(h);
        list.pop_back();
        ::dlclose(h);
    }
}

} // namespace host
