/*
 * Turns a caught exception into a description, advice and a disk-full flag. Library errors are
 * sorted by Library::faultOf, settings errors by the errno value inside a std::system_error. Where
 * writing was refused, refusedAdvice builds the advice around the path that refuses.
 */
#include "Vitrine/Model/Failures.h"

#include "VitrineCore/Brand.h"
#include "VitrineCore/Library/Library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorvane {

std::string Failure::text() const {
    if (advice.empty()) return description;
    if (description.empty()) return advice;
    return description + "\n\n" + advice;
}

namespace failures {

namespace {

// A path that stat cannot reach counts as a file, so its advice says u+rw.
bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string refusedAdvice(const std::string& path, std::string_view then) {
    return std::string(vitrine::Brand::name) + " isn't allowed to write " + path +
           ". Give it its permissions back, for example with chmod " + (isFolder(path) ? "u+rwx" : "u+rw") + " \"" +
           path + "\" in a terminal, then " + std::string(then) + ".";
}

Failure ofSave(const std::exception& error, const std::string& libraryDirectory) {
    const vitrine::LibraryFault fault = vitrine::Library::faultOf(error, libraryDirectory);
    if (fault.kind == vitrine::LibraryFault::Kind::notWritable)
        return {error.what(), refusedAdvice(fault.path, "try again")};
    return {error.what(), std::string(diskAdvice), fault.kind == vitrine::LibraryFault::Kind::diskFull};
}

Failure ofSettings(const std::exception& error, const std::string& settingsFile) {
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    // 0 matches no code tested below, so an error of another type gets the disk advice with
    // diskFull false.
    const int code = system ? system->code().value() : 0;
    if (code == EACCES || code == EPERM || code == EROFS) {
        const std::string folder = settingsFile.substr(0, settingsFile.rfind('/'));
        // The folder is tested first: for /a/b.conf, an unwritable /a is named instead of the
        // file. Adding an entry to a folder takes both write and search permission, and AT_EACCESS
        // checks them for the effective user, as a real write would.
        const bool folderRefuses = ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0;
        return {error.what(), refusedAdvice(folderRefuses ? folder : settingsFile, "try again")};
    }
    return {error.what(), std::string(diskAdvice), code == ENOSPC || code == EDQUOT};
}

Failure ofOpen(const std::exception& error, const std::string& libraryDirectory) {
    const std::string then = "open " + std::string(vitrine::Brand::name) + " again";
    const vitrine::LibraryFault fault = vitrine::Library::faultOf(error, libraryDirectory);
    switch (fault.kind) {
    case vitrine::LibraryFault::Kind::diskFull:
        return {"The disk is full.", "Free some disk space, then " + then + ".", true};
    case vitrine::LibraryFault::Kind::notWritable:
        return {error.what(), refusedAdvice(fault.path, then)};
    case vitrine::LibraryFault::Kind::other:
        break;
    }
    // With the advice empty, text() gives the error's words alone, without a trailing blank line.
    return {error.what(), {}};
}

} // namespace failures
} // namespace quorvane
