/*
 * Makes thumbnails by running external programs, described by .thumbnailer files or by built-in
 * entries. The constructor collects the entries; thumbnail then finds the file's type, picks an
 * entry, has command build the arguments and environment, runs the child under a deadline and
 * decodes the picture it left in a private folder. command wraps the program in Bubblewrap when
 * confined has found that to work, and otherwise returns the plain command. The result of that
 * probe and the private X display live in State, which const methods fill on first use.
 */
#include "Platform/Thumbnailers.h"

#include "Platform/AtomicWrite.h"
#include "Platform/BoundedFile.h"
#include "Platform/ImageIO.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/Process.h"
#include "Platform/UniqueFd.h"
#include "Platform/Url.h"
#include "Platform/Video.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

namespace platform {
namespace {

constexpr std::size_t maxThumbnailerFile = 64 * 1024;
// Counted for each data folder, not over all of them together.
constexpr std::size_t maxThumbnailerFiles = 1000;
constexpr std::size_t maxOutputBytes = 64 * 1024 * 1024;

// Key-file value escapes: \s \n \t \r \\ (and "\;" kept for lists).
std::string unescapeValue(std::string_view v, bool keepSemicolon) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it stands.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const char c = v[++i];
        switch (c) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        // A list keeps the escaped form so that splitList, which runs later, can tell this
        // semicolon from a separator.
        case ';': out += keepSemicolon ? "\\;" : ";"; break;
        default: out += '\\'; out += c; break;
        }
    }
    return out;
}

// Exec splits at unquoted blanks; double quotes group, with \" \` \$ and \\ escaped
// inside them. Nothing for an unterminated quote.
std::optional<std::vector<std::string>> splitExec(std::string_view exec) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word so that a quoted empty argument counts: a "" b gives three words, the
    // second one empty.
    bool inWord = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(word));
            // A moved-from string has unspecified contents, so it is emptied before the next word
            // begins.
            word.clear();
            inWord = false;
        } else if (c == '"' || c == '\'') {
            // A quote may open in the middle of a word and joins what stands around it: --title="a
            // b"c is the single word --title=a bc.
            inWord = true;
            const char quote = c;
            for (++i;; ++i) {
                if (i >= exec.size()) return std::nullopt;
                if (exec[i] == quote) break;
                // Before any other character the backslash stays, as it does everywhere in single
                // quotes and outside quotes.
                if (quote == '"' && exec[i] == '\\' && i + 1 < exec.size() &&
                    std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
                    ++i;
                word += exec[i];
            }
        } else {
            inWord = true;
            word += c;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

// Splits at semicolons and drops empty items, so the usual trailing one adds nothing:
// "image/png;;image/gif;" gives two items. An escaped semicolon becomes a plain one inside its
// item.
std::vector<std::string> splitList(const std::string& value) {
    std::vector<std::string> items;
    std::string item;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
            item += ';';
            ++i;
        } else if (value[i] == ';') {
            if (!item.empty()) items.push_back(std::move(item));
            item.clear();
        } else {
            item += value[i];
        }
    }
    if (!item.empty()) items.push_back(std::move(item));
    return items;
}

// OpenGL programs that render off screen still need an X display.
bool drawsOnADisplay(const std::string& program) {
    return std::filesystem::path(program).filename() == "f3d";
}

// Thumbnailers of video or sound hand the file to demuxers that follow
// playlists and concat scripts to the files they name.
bool readsMedia(const Thumbnailer& t) {
    // One such type is enough: the program is then treated as a media reader for all its files,
    // whatever type the file at hand has.
    return std::any_of(t.mimeTypes.begin(), t.mimeTypes.end(),
                       [](const std::string& type) { return type.starts_with("video/") || type.starts_with("audio/"); });
}

// Answers true when the file cannot be opened or read, so that thumbnail gives up instead of
// handing an unexamined file to a media program. Only the first mediaHeadBytes bytes are looked
// at.
bool namesOtherMedia(const std::string& path) {
    const auto file = BoundedFile::open(path);
    if (!file) return true;
    std::vector<std::uint8_t> head(mediaHeadBytes);
    const auto got = file->readUpTo(0, head);
    if (!got) return true;
    // Cut to what was read, so that a short file is not judged with the buffer's zeros behind it.
    head.resize(*got);
    // The qualifier is needed: the plain name would find the function being defined here and hide
    // the one that takes bytes.
    return platform::namesOtherMedia(head);
}

// Looks for a code in unexpanded arguments. In "%%o" the first two characters are an escaped
// percent sign, so the o after them is plain text and does not count.
bool usesCode(const std::vector<std::string>& args, char code) {
    for (const auto& a : args)
        for (std::size_t i = 0; i + 1 < a.size(); ++i) {
            if (a[i] != '%') continue;
            if (a[i + 1] == code) return true;
            ++i; // "%%" and other codes are skipped whole
        }
    return false;
}

} // namespace

// Gives an entry only if it can be run: TryExec, when set, and the program in Exec must be found,
// the arguments must hold %o and either %i or %u, and at least one MIME type must be listed. Keys
// count only inside the [Thumbnailer Entry] group, and a repeated key replaces the earlier value.
std::optional<Thumbnailer> parseThumbnailer(std::string_view text, std::string name, std::string_view searchPath) {
    std::string tryExec, exec, mimeTypes;
    bool inEntry = false;
    std::size_t at = 0;
    while (at < text.size()) {
        // A last line without a line break makes find return npos, which min turns into the end of
        // the text; at then passes the end and the loop stops.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inEntry = line == "[Thumbnailer Entry]";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inEntry || eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (key == "TryExec") tryExec = unescapeValue(value, false);
        else if (key == "Exec") exec = unescapeValue(value, false);
        else if (key == "MimeType") mimeTypes = unescapeValue(value, true);
    }
    if (!tryExec.empty() && !findProgram(tryExec, searchPath)) return std::nullopt;
    auto words = splitExec(exec);
    if (!words || words->empty()) return std::nullopt;
    const auto program = findProgram(words->front(), searchPath);
    if (!program) return std::nullopt;
    Thumbnailer t;
    t.name = std::move(name);
    t.program = *program;
    t.arguments.assign(words->begin() + 1, words->end());
    t.mimeTypes = splitList(mimeTypes);
    t.needsDisplay = drawsOnADisplay(t.program);
    if (!usesCode(t.arguments, 'o') || !(usesCode(t.arguments, 'i') || usesCode(t.arguments, 'u'))) return std::nullopt;
    if (t.mimeTypes.empty()) return std::nullopt;
    return t;
}

// Fills in the codes after Exec has been split, so a path with blanks or quotes stays within one
// argument. With size 256, "--resolution=%s,%s" becomes "--resolution=256,256". A lone percent
// sign at the end is kept, and an argument that expands to nothing is still passed, as an empty
// one.
std::vector<std::string> thumbnailerCommand(const Thumbnailer& thumbnailer, const std::string& input,
                                            const std::string& output, int size) {
    std::vector<std::string> command{thumbnailer.program};
    for (const std::string& arg : thumbnailer.arguments) {
        std::string out;
        for (std::size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] != '%' || i + 1 == arg.size()) {
                out += arg[i];
                continue;
            }
            switch (arg[++i]) {
            case 'i': out += input; break;
            case 'u': out += fileURI(input); break;
            case 'o': out += output; break;
            case 's': out += std::to_string(size); break;
            case '%': out += '%'; break;
            default: break; // codes thumbnailers do not define are dropped
            }
        }
        command.push_back(std::move(out));
    }
    return command;
}

// These entries do not go through parseThumbnailer, so nothing checks that they hold an output and
// an input code; a new one must bring both. Without the program in searchPath the list is empty.
std::vector<Thumbnailer> builtInThumbnailers(std::string_view searchPath) {
    std::vector<Thumbnailer> builtIn;
    if (const auto f3d = findProgram("f3d", searchPath)) {
        Thumbnailer t;
        t.name = "f3d";
        t.program = *f3d;
        // No configuration file of the user's, no text, a transparent background.
        t.arguments = {"--dry-run", "--quiet", "--no-background", "--resolution=%s,%s", "--output=%o", "%i"};
        t.mimeTypes = {"model/stl", "model/obj", "model/gltf-binary", "model/gltf+json", "model/vrml", "image/x-3ds"};
        t.needsDisplay = true;
        builtIn.push_back(std::move(t));
    }
    return builtIn;
}

// ---- the private display ------------------------------------------------------------

namespace {

// An Xvfb of our own, started on first need and ended once no thumbnailer
// has used it for `idle` (it holds some 70 MB): only its socket is shown to
// the thumbnailer, and only a client with its cookie may connect.
struct PrivateDisplay {
    using Clock = std::chrono::steady_clock;
    struct Address {
        std::string name;      // ":N"
        std::string socket;    // its socket file
        std::string authority; // the cookie file
    };

    explicit PrivateDisplay(std::chrono::milliseconds idleTime) : idle(idleTime) {}

    // The display and a hold on it: it stays while any hold is alive.
    std::optional<std::pair<Address, std::shared_ptr<void>>> get(const std::string& program) {
        std::lock_guard guard(lock);
        // A server that ended by itself is dropped and replaced here. The lock is held through
        // start, so a second caller waits for this server instead of starting another.
        if (!server || server->exited()) {
            server.reset();
            if (!start(program)) {
                server.reset();
                // Logged once for this object, though each later call tries to start the server
                // again.
                std::call_once(failureNote, [&] {
                    log::system("3D models get no thumbnail: the private X display (" + program + ") did not start");
                });
                return std::nullopt;
            }
            // One thread serves every later server too: it sleeps while there is none to end.
            if (!ender.joinable()) ender = std::jthread([this](std::stop_token stop) { endWhenIdle(stop); });
        }
        ++users;
        // A shared_ptr made with a deleter runs it even for a null pointer, so this one is purely
        // a counted release: the last copy to go lowers users. The deleter uses this, so the
        // display object must outlive its holds.
        std::shared_ptr<void> hold(nullptr, [this](void*) {
            {
                std::lock_guard g(lock);
                --users;
                lastUse = Clock::now();
            }
            changed.notify_all();
        });
        return std::pair{address, std::move(hold)};
    }

    int process() {
        std::lock_guard guard(lock);
        return server && !server->exited() ? server->pid() : 0;
    }

private:
    // Runs on the ender thread and holds the lock except while it waits. It sleeps until a server
    // stands unused, then until idle has passed since lastUse. With an idle time of 60 s and the
    // last hold released at 100 s, the server ends at 160 s; a hold taken and released at 130 s
    // moves that to 190 s.
    void endWhenIdle(std::stop_token stop) {
        std::unique_lock guard(lock);
        while (!stop.stop_requested()) {
            if (!server || users > 0) {
                changed.wait(guard, stop, [&] { return server && users == 0; });
                continue;
            }
            const Clock::time_point due = lastUse + idle;
            if (Clock::now() >= due) {
                server.reset(); // killed with its group and reaped
                folder.reset();
                continue;
            }
            // The due time is compared as well as users, because a hold may have come and gone
            // before this thread looks, leaving users at 0 but lastUse later.
            changed.wait_until(guard, stop, due, [&] { return users > 0 || lastUse + idle != due; });
        }
    }

    const std::chrono::milliseconds idle;
    // Guards the server, its folder and address, users and lastUse; start expects it to be held
    // already.
    std::mutex lock;
    // Notified when a hold is released. The "any" kind is needed for waits that a stop token can
    // interrupt.
    std::condition_variable_any changed;
    std::optional<Child> server;
    std::unique_ptr<PrivateFolder> folder;
    Address address;
    // Holds still alive; the ender leaves the server alone while this is above 0.
    int users = 0;
    Clock::time_point lastUse = Clock::now();
    std::once_flag failureNote;
    std::jthread ender; // last: stopped and joined before the rest goes


    // An X authority entry for any host and the display `number`, the
    // cookie as MIT-MAGIC-COOKIE-1.
    static std::string authorityEntry(std::string_view number, const std::array<std::uint8_t, 16>& cookie) {
        std::string out;
        // Writes the length as two bytes, high byte first, and then the bytes: the 18 characters
        // of the protocol name are preceded by 0x00 0x12.
        const auto field = [&out](std::string_view bytes) {
            out += static_cast<char>(bytes.size() >> 8);
            out += static_cast<char>(bytes.size() & 0xff);
            out += bytes;
        };
        out += "\xff\xff"; // FamilyWild
        field("");
        field(number);
        field("MIT-MAGIC-COOKIE-1");
        field(std::string_view(reinterpret_cast<const char*>(cookie.data()), cookie.size()));
        return out;
    }

    // Starts the server with a fresh cookie, waits for the number of its display and then rewrites
    // the cookie file for clients. Called from get with the lock held; on failure get drops
    // whatever server is left.
    std::optional<Address> start(const std::string& program) {
        folder = std::make_unique<PrivateFolder>("quorvane-display");
        std::array<std::uint8_t, 16> cookie{};
        if (folder->path().empty() || ::getrandom(cookie.data(), cookie.size(), 0) != 16) return std::nullopt;
        const std::string authority = folder->path() + "/authority";
        try {
            // The server is given this file when it starts, before it has chosen a display, so the
            // number is left empty for now.
            writeFileAtomically(authority, authorityEntry("", cookie));
        } catch (const std::exception&) {
            return std::nullopt;
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
        UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
        ProcessOptions options;
        options.argv = {program, "-displayfd", "3", "-nolisten", "tcp", "-auth", authority, "-screen", "0", "1280x1024x24"};
        // The number after -displayfd must match the descriptor this pipe end becomes in the
        // child, so the two have to change together.
        options.handOver = {writeEnd.get()};
        options.dieWithParent = true;
        try {
            server = Child::spawn(options);
        } catch (const LaunchError&) {
            return std::nullopt;
        }
        // With our copy closed, a server that dies leaves no writer: read returns 0 and the loop
        // ends at once instead of running to the deadline.
        writeEnd.reset();
        // It writes the number of the display it took once it accepts clients.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{readEnd.get(), POLLIN, 0};
            // Waits in steps of 200 ms so that the deadline is looked at again; an interrupted
            // poll is simply repeated.
            if (::poll(&p, 1, 200) <= 0) continue;
            char chunk[16];
            const ssize_t n = ::read(readEnd.get(), chunk, sizeof chunk);
            if (n <= 0) break;
            number.append(chunk, static_cast<std::size_t>(n));
        }
        number = number.substr(0, number.find('\n'));
        // The text becomes part of a display name and a socket path, so nothing but a short run of
        // digits is accepted. "7\n" gives ":7" and "/tmp/.X11-unix/X7"; a server that wrote
        // nothing in time leaves it empty.
        if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos) {
            server.reset();
            return std::nullopt;
        }
        try {
            writeFileAtomically(authority, authorityEntry(number, cookie));
        } catch (const std::exception&) {
            server.reset();
            return std::nullopt;
        }
        address = {":" + number, "/tmp/.X11-unix/X" + number, authority};
        return address;
    }
};


// Bubblewrap's arguments that set each "NAME=value" of `environment`.
void setInSandbox(std::vector<std::string>& args, const std::vector<std::string>& environment) {
    for (const std::string& e : environment) {
        // Splits at the first equals sign, so a value may hold more of them: "A=b=c" sets A to
        // "b=c". An entry has to contain one.
        const auto eq = e.find('=');
        args.insert(args.end(), {"--setenv", e.substr(0, eq), e.substr(eq + 1)});
    }
}

// What every sandboxed thumbnailer sees: the system's programs, libraries and
// read-only data, a fresh /proc, /dev and /tmp, and nothing of the user's.
std::vector<std::string> sandboxBase(const std::string& bubblewrap, const std::string& home) {
    // --unshare-all also cuts off the network. --clearenv empties the environment, so whatever the
    // program needs has to be set again with --setenv after it.
    std::vector<std::string> args{bubblewrap, "--unshare-all", "--die-with-parent", "--new-session", "--clearenv"};
    setInSandbox(args, clearedEnvironment(home));
    args.insert(args.end(), {"--ro-bind", "/usr", "/usr"});
    for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        struct stat st {};
        if (::lstat(top, &st) != 0) continue;
        // Where /bin and its like are links into /usr, the link is made anew and leads into the
        // /usr bound above; a real folder is bound itself, and an absent one is passed over.
        if (S_ISLNK(st.st_mode)) {
            std::error_code ec;
            const auto target = std::filesystem::read_symlink(top, ec);
            if (!ec) args.insert(args.end(), {"--symlink", target.string(), top});
        } else if (S_ISDIR(st.st_mode)) {
            args.insert(args.end(), {"--ro-bind", top, top});
        }
    }
    // Not every system has all of these, and the "try" form skips a missing one where --ro-bind
    // would fail.
    for (const char* etc : {"/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/alternatives",
                            "/etc/fonts", "/var/cache/fontconfig"})
        args.insert(args.end(), {"--ro-bind-try", etc, etc});
    // Bubblewrap applies its arguments in order, so this empty /tmp has to come before the binds
    // that command adds: a folder or socket under /tmp bound earlier would be hidden by it.
    args.insert(args.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
    return args;
}

} // namespace

// What the const service finds out and starts on first use.
struct Thumbnailers::State {
    explicit State(std::chrono::milliseconds displayIdle) : display(displayIdle) {}
    std::once_flag probed;
    // Written inside the call_once of confined, so it is to be read after that call.
    std::string bubblewrap; // the program, once it ran; empty: unconfined
    PrivateDisplay display;
};

int Thumbnailers::displayProcess() const { return state_->display.process(); }

// Decides once, by running "true" in the same sandbox, since an installed Bubblewrap may still be
// refused the namespaces it needs. Threads that ask meanwhile wait for the one probe. An empty
// option turns the sandbox off without a note in the log.
bool Thumbnailers::confined() const {
    std::call_once(state_->probed, [this] {
        if (options_.bubblewrap.empty()) return;
        const auto program = findProgram(options_.bubblewrap, searchPath());
        const auto truth = findProgram("true", "/usr/bin:/bin");
        std::string why;
        if (!program) {
            why = options_.bubblewrap + " is not installed";
        } else if (truth) {
            ProcessOptions probe;
            probe.argv = sandboxBase(*program, "/tmp");
            probe.argv.insert(probe.argv.end(), {"--", *truth});
            try {
                const ChildExit exit = runProcess(probe, std::chrono::seconds(10));
                if (exit.ok()) state_->bubblewrap = *program;
                else why = "bubblewrap could not start (status " + std::to_string(exit.status) + ")";
            } catch (const LaunchError& e) {
                why = e.what();
            }
        }
        if (!why.empty()) log::system("thumbnailers run without a sandbox: " + why);
    });
    return !state_->bubblewrap.empty();
}

// Builds the whole argument list and fills environment; an empty list means the display it needs
// could not be had. held receives the hold on that display and must be kept until the child is
// done, or the server may be ended while it draws.
std::vector<std::string> Thumbnailers::command(const Thumbnailer& thumbnailer, const std::string& input,
                                               const std::string& folder, int size,
                                               std::vector<std::string>& environment,
                                               std::shared_ptr<void>& held) const {
    // thumbnail reads the picture back under this same name, so both places must agree.
    const std::string output = folder + "/thumbnail.png";
    std::vector<std::string> inner = thumbnailerCommand(thumbnailer, input, output, size);
    // Thread pools that reserve address space per thread (Mesa's software
    // renderer, OpenBLAS under FFmpeg's filters, malloc arenas) would spend
    // the memory limit on reservations.
    environment = {"LP_NUM_THREADS=2", "OPENBLAS_NUM_THREADS=1", "MALLOC_ARENA_MAX=2"};
    std::optional<PrivateDisplay::Address> display;
    if (thumbnailer.needsDisplay) {
        auto got = state_->display.get(options_.xvfb);
        if (!got) return {};
        display = std::move(got->first);
        held = std::move(got->second);
    }
    if (!confined()) {
        if (display) environment.insert(environment.end(), {"DISPLAY=" + display->name, "XAUTHORITY=" + display->authority});
        return inner;
    }
    std::vector<std::string> args = sandboxBase(state_->bubblewrap, folder);
    // --clearenv would drop variables given to bwrap itself, so they are repeated as arguments for
    // the program inside.
    setInSandbox(args, environment);
    // A program below /usr is visible already through sandboxBase; one elsewhere needs a bind of
    // its own.
    if (!thumbnailer.program.starts_with("/usr/"))
        args.insert(args.end(), {"--ro-bind", thumbnailer.program, thumbnailer.program});
    // Both keep their outside paths, so the paths already written into inner hold inside the
    // sandbox too. The input is read-only, while the folder has to be writable for the output.
    args.insert(args.end(), {"--ro-bind", input, input, "--bind", folder, folder});
    if (display)
        args.insert(args.end(), {"--ro-bind", display->socket, display->socket, "--ro-bind", display->authority,
                                 display->authority, "--setenv", "DISPLAY", display->name, "--setenv", "XAUTHORITY",
                                 display->authority});
    args.insert(args.end(), {"--chdir", folder, "--"});
    args.insert(args.end(), inner.begin(), inner.end());
    return args;
}

// The user's own folder comes first, and the constructor lets the first file of a name win, so a
// user's entry replaces the system's.
std::vector<std::string> Thumbnailers::systemDataDirs() {
    std::vector<std::string> dirs{paths::dataHome()};
    for (auto& d : paths::dataDirs()) dirs.push_back(std::move(d));
    return dirs;
}

// The order in which entries are added is their rank, as thumbnailerFor takes the first that fits:
// folders in the order given, file names sorted within each, built-in entries last.
Thumbnailers::Thumbnailers(const std::vector<std::string>& dataDirs, Options options)
    : options_(std::move(options)), mime_(dataDirs), state_(std::make_unique<State>(options_.displayIdle)) {
    const std::string programs = searchPath();
    std::set<std::string> seen;
    for (const std::string& dir : dataDirs) {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code forms do not throw for a missing or unreadable folder; it just adds no
        // names.
        for (std::filesystem::directory_iterator it(dir + "/thumbnailers", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string file = it->path().filename().string();
            // The suffix is 12 characters long, so a file called just ".thumbnailer", which would
            // leave an empty name, is passed over.
            if (file.size() > 12 && file.ends_with(".thumbnailer")) names.push_back(file);
            if (names.size() >= maxThumbnailerFiles) break;
        }
        // Directory order is unspecified; sorting keeps the choice between two entries for one
        // type the same from run to run.
        std::sort(names.begin(), names.end());
        for (const std::string& file : names) {
            // The name is taken before the file is parsed, so even an empty or unusable file hides
            // its namesakes in later folders and among the built-in entries.
            if (!seen.insert(file).second) continue; // hidden by an earlier folder
            const std::string text =
                readWholeFile(dir + "/thumbnailers/" + file, maxThumbnailerFile).value_or(std::string());
            if (auto t = parseThumbnailer(text, file.substr(0, file.size() - 12), programs)) {
                // Listed types are made canonical here and the requested type in thumbnailerFor,
                // so an alias on either side still matches.
                for (auto& type : t->mimeTypes) type = mime_.canonical(type);
                thumbnailers_.push_back(std::move(*t));
            }
        }
    }
    for (Thumbnailer t : options_.builtIn) {
        if (!seen.insert(t.name + ".thumbnailer").second) continue;
        for (auto& type : t.mimeTypes) type = mime_.canonical(type);
        thumbnailers_.push_back(std::move(t));
    }
}

Thumbnailers::Thumbnailers(const std::vector<std::string>& dataDirs) : Thumbnailers(dataDirs, Options{}) {}

Thumbnailers::~Thumbnailers() = default;

const Thumbnailer* Thumbnailers::thumbnailerFor(std::string_view mimeType) const {
    // Breadth first up the parent types; every file is an octet stream, so
    // that type alone says nothing.
    std::set<std::string> seen;
    std::deque<std::string> queue{mime_.canonical(mimeType)};
    // A type already seen is skipped, which ends loops among parents, and the limit of 64 bounds
    // the walk. A type without an entry of its own falls back to its nearest parent that has one.
    while (!queue.empty() && seen.size() < 64) {
        std::string type = std::move(queue.front());
        queue.pop_front();
        if (type.empty() || type == "application/octet-stream" || !seen.insert(type).second) continue;
        for (const Thumbnailer& t : thumbnailers_)
            if (std::find(t.mimeTypes.begin(), t.mimeTypes.end(), type) != t.mimeTypes.end()) return &t;
        for (auto& p : mime_.parents(type)) queue.push_back(std::move(p));
    }
    return nullptr;
}

std::optional<Image> Thumbnailers::thumbnail(const std::string& path, int size, std::chrono::milliseconds timeout,
                                                 std::stop_token stop) const {
    // Fixed before any work, so the time spent on finding the type or starting the display counts
    // against the child's share.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (size <= 0 || path.empty() || stop.stop_requested()) return std::nullopt;
    // An absolute input never reads as an option of the thumbnailer; the
    // sandbox shows the file itself, not a link to it.
    std::error_code ec;
    const std::string input = std::filesystem::canonical(path, ec).string();
    if (ec || input.empty() || input[0] != '/') return std::nullopt;
    struct stat st {};
    // Folders, pipes and devices are refused, and an empty file has nothing to draw.
    if (::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return std::nullopt;

    // A tie of names goes to a type some thumbnailer draws (".obj" is a 3D
    // model as well as a Tgif drawing), as GIO's guess would.
    const auto drawn = [this](const std::string& type) { return thumbnailerFor(type) != nullptr; };
    const Thumbnailer* thumbnailer = thumbnailerFor(mime_.typeOf(input, drawn));
    if (thumbnailer == nullptr) return std::nullopt;
    if (readsMedia(*thumbnailer) && namesOtherMedia(input)) return std::nullopt;
    const PrivateFolder folder("quorvane-thumbnail");
    if (folder.path().empty()) return std::nullopt;
    ProcessOptions options;
    // Keeps the private display in use until this function returns, and so for the whole run of
    // the child.
    std::shared_ptr<void> display;
    options.argv = command(*thumbnailer, input, folder.path(), size, options.environment, display);
    if (options.argv.empty()) return std::nullopt;
    options.workingDirectory = folder.path();
    options.addressSpace = options_.memory;
    try {
        Child child = Child::spawn(options);
        // A picture left behind by a run that did not end well is not looked at.
        if (!child.wait(deadline, std::move(stop)).ok()) return std::nullopt;
    } catch (const LaunchError&) {
        return std::nullopt;
    }

    // The child owned that folder and is gone with its group: a link or
    // anything but a file there is not followed.
    const std::string output = folder.path() + "/thumbnail.png";
    const auto picture =
        BoundedFile::open(output, {.maxBytes = static_cast<std::int64_t>(maxOutputBytes), .followLinks = false});
    if (!picture || picture->size() <= 0) return std::nullopt;
    const auto left =
        std::chrono::floor<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is rounded down to whole milliseconds, so a remainder of 0.4 ms counts as
    // none.
    if (left.count() <= 0) return std::nullopt;
    // A decoder from the options gets the path, the size and the remaining time; without one the
    // bytes are decoded in this process.
    if (options_.decode) return options_.decode(output, size, left);
    const auto bytes = picture->readAll();
    if (!bytes || bytes->empty()) return std::nullopt;
    DecodeOptions decode;
    decode.maxPixelSize = size;
    return decodeStoredPicture(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), decode);
}

} // namespace platform
