/*
 * Opens the model module, asks its one exported function for the table of makers, and hands the
 * table out once its version and makers are checked. runtime() does this for the installed module
 * and keeps the answer, while loadRuntime() takes a path and leaves reporting to its caller.
 */
#include "Platform/ModelRuntime/Runtime.h"

#include <dlfcn.h>

#include <mutex>

#include "Platform/Log.h"
#include "Platform/Resources.h"

namespace platform::models {

const Runtime* loadRuntime(const std::string& path, std::string& error) {
    // Local: the module's libraries stay out of the program's own lookups.
    // Never closed: what it made may live until the process ends.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : "cannot open " + path;
        return nullptr;
    }
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryName));
    if (!entry) {
        error = path + " has no " + entryName;
        return nullptr;
    }
    const Runtime* table = entry(interfaceVersion);
    // The version is compared before the makers are looked at, because another version may lay the
    // table out differently.
    if (!table || table->version != interfaceVersion) {
        error = path + " does not serve interface version " + std::to_string(interfaceVersion);
        return nullptr;
    }
    if (!table->makePictureTower || !table->makeTextTower || !table->makeClassifier || !table->makeTextReader ||
        !table->blasLibrary) {
        error = path + " lacks some of its makers";
        return nullptr;
    }
    return table;
}

const Runtime* runtime() {
    static const Runtime* loaded = nullptr;
    static std::once_flag once;
    // A failure is kept too: later calls answer null without trying or logging again.
    std::call_once(once, [] {
        const std::string dir = modulesDirectory();
        std::string error = "the executable's folder is unknown";
        if (!dir.empty()) loaded = loadRuntime(dir + "/" + moduleFile, error);
        if (!loaded) log::system("models could not be made: " + error, log::Level::error);
    });
    return loaded;
}

} // namespace platform::models
