// Programs of ours started as child processes on a private home: HOME, the
// XDG folders and a 0700 runtime folder inside a temporary folder; their
// output read up to a text; the connector's call that shows a file.
#pragma once

#include "tests/support/TempDir.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>

namespace testing_support {

// HOME is root/home, XDG_*_HOME root/<its name>, XDG_RUNTIME_DIR root/run.
inline QProcessEnvironment privateEnvironment(const TempDir& root) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.insert(name, QString::fromStdString(root.dir(name)));
    env.insert("HOME", QString::fromStdString(root.dir("home")));
    const std::string runtime = root.dir("run");
    ::chmod(runtime.c_str(), 0700);
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    env.remove("QUORVANE_RESOURCES");
    return env;
}

inline bool readUntil(QProcess& child, QByteArray& out, const QByteArray& text) {
    while (!out.contains(text)) {
        if (!child.waitForReadyRead(60'000)) return false;
        out += child.readAllStandardOutput();
    }
    return true;
}

// The connector's request that shows `path` in the program, as one line.
inline QByteArray showInVitrineCall(const std::string& path) {
    const nlohmann::json call = {{"jsonrpc", "2.0"},
                                 {"id", 1},
                                 {"method", "tools/call"},
                                 {"params", {{"name", "show_in_vitrine"}, {"arguments", {{"path", path}}}}}};
    return QByteArray::fromStdString(call.dump() + "\n");
}

} // namespace testing_support
