// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary outputs, unnamed or named, their naming into place, and the
// removal of named ones on an interrupt.
#include "temp_outputs.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "messages.h"
#include "name_quoting.h"

using namespace glomph;

namespace {

struct Table {
    std::mutex lock;
    std::vector<std::string> temporaries;  // listed while on disk
};

// Made once and never destroyed: the signal thread, which is never joined,
// may take it while the process exits.
Table& table() {
    static Table* const made = new Table;
    return *made;
}

mode_t output_mode = 0644;  // what a newly created file gets under the umask

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

void forget(const std::string& path) {
    std::vector<std::string>& temporaries = table().temporaries;
    for (std::size_t i = 0; i < temporaries.size(); ++i) {
        if (temporaries[i] == path) {
            temporaries[i] = std::move(temporaries.back());
            temporaries.pop_back();
            return;
        }
    }
}

[[noreturn]] void end_by_signal(const sigset_t& waited) {
    int signal_number = 0;
    while (sigwait(&waited, &signal_number) != 0) {
    }
    // The lock is never given back: no temporary is listed after this.
    table().lock.lock();
    for (const std::string& path : table().temporaries) unlink(path.c_str());
    std::signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

}  // namespace

void start_interrupt_cleanup() {
    // A write to a closed pipe (stdout read by `head`) then fails with
    // EPIPE, where SIGPIPE would end the process with its temporaries left.
    std::signal(SIGPIPE, SIG_IGN);

    const mode_t mask = umask(0);
    umask(mask);
    output_mode = 0666 & ~mask;

    sigset_t waited;
    sigemptyset(&waited);
    for (int signal_number : cleanup_signals) {
        // A signal ignored by whoever started us (nohup) stays ignored.
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&waited, signal_number);
    }
    pthread_sigmask(SIG_BLOCK, &waited, nullptr);
    table();  // made before the thread that uses it
    std::thread([waited] { end_by_signal(waited); }).detach();
}

std::string temp_name_pattern(const std::filesystem::path& final_name) {
    // "." and ".XXXXXX" around the name, cut (at a character of UTF-8) to
    // leave room for them within the longest name a folder holds.
    constexpr std::size_t longest_name = NAME_MAX;
    constexpr std::size_t around = 8;
    std::string name = final_name.filename().string();
    if (name.size() > longest_name - around) {
        std::size_t cut = longest_name - around;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return (final_name.parent_path() / ("." + name + ".XXXXXX")).string();
}

namespace {

// Lists the named temporary.
void list(const std::string& name) { table().temporaries.push_back(name); }

void close_held(TempOutput& temp) {
    if (temp.held >= 0) close(temp.held);
    temp.held = -1;
}

// An unnamed file in `folder`, or -1 with errno. EOPNOTSUPP (or, from a
// kernel that does not know the flag, EISDIR) says the file system cannot.
int open_unnamed(const std::filesystem::path& folder) {
    const std::string where = folder.empty() ? std::string(".") : folder.string();
    return open(where.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Whether the unnamed file can be reached through /proc, as linking it needs.
bool reachable_by_proc(int fd, std::string& path) {
    path = "/proc/self/fd/" + std::to_string(fd);
    return access(path.c_str(), F_OK) == 0;
}

std::string error_at(const std::filesystem::path& name, int error) {
    return quoted_name(name.string()) + ": " + std::strerror(error);
}

// The message for a name found taken (EEXIST), when nothing may replace
// it. The name was free when the job looked: a regular file there now was
// written meanwhile by another process, which `taken` tells.
std::string taken_message(const std::filesystem::path& name, bool& taken) {
    int error = 0;
    const OutputPlace place = output_place(name, error);
    if (place == OutputPlace::regular) {
        taken = true;
        return quoted_name(name.string()) + " " + std::string(messages::output_written_meanwhile);
    }
    const std::string refused = refused_output(name, place, error, false);
    return refused.empty() ? error_at(name, EEXIST) : refused;
}

// Gives the unnamed file (reached by `path`) a fresh hidden name beside
// `final_name` and lists it; false with errno.
bool link_hidden_name(const std::string& path, const std::filesystem::path& final_name,
                      std::string& name) {
    static thread_local std::mt19937 random{std::random_device{}()};
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temp_name_pattern(final_name);
        for (std::size_t i = name.size() - 6; i < name.size(); ++i)
            name[i] = letters[random() % (sizeof letters - 1)];
        const std::lock_guard<std::mutex> hold(table().lock);
        if (linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            list(name);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Removes a listed named temporary (the table's lock held).
void drop(const std::string& name) {
    unlink(name.c_str());
    forget(name);
}

// Moves the named temporary `from` onto `to`, replacing a regular file
// there and nothing else. The old file is exchanged with the new one in one
// step and looked at where it then stands (so nothing that appears at the
// name meanwhile is lost): one that may not be replaced is put back. All
// under the table's lock, so that an interrupt never removes the old file
// from the temporary's name.
bool replace_with(const std::string& from, const std::filesystem::path& to, std::string& error) {
    const std::lock_guard<std::mutex> hold(table().lock);
    const char* target = to.c_str();
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
            int place_error = 0;
            const OutputPlace old = output_place(from, place_error);
            if (old == OutputPlace::regular || old == OutputPlace::free) {
                drop(from);
                return true;
            }
            if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
                drop(from);
            } else {
                forget(from);  // what stood at the name stays where it now is, never removed
            }
            error = refused_output(to, OutputPlace::not_regular, 0, true);
            return false;
        }
        if (errno == ENOENT) {
            // Nothing to exchange with: the name is free unless it is taken meanwhile.
            if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target, RENAME_NOREPLACE) == 0) {
                forget(from);
                return true;
            }
            if (errno == EEXIST) continue;
        }
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the exchange: the kind is looked at first.
            int place_error = 0;
            error = refused_output(to, output_place(to, place_error), place_error, true);
            if (!error.empty()) {
                drop(from);
                return false;
            }
            if (std::rename(from.c_str(), target) == 0) {
                forget(from);
                return true;
            }
        }
        break;
    }
    error = error_at(to, errno);
    drop(from);
    return false;
}

// Moves the named temporary `from` onto `to` where nothing has that name.
bool place_at_free_name(const std::string& from, const std::filesystem::path& to, std::string& error,
                        bool& taken) {
    const std::lock_guard<std::mutex> hold(table().lock);
    const char* target = to.c_str();
    int result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target, RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a new link fails as well when the name is taken.
        result = link(from.c_str(), target);
        if (result == 0) unlink(from.c_str());
    }
    if (result != 0) error = errno == EEXIST ? taken_message(to, taken) : error_at(to, errno);
    if (result == 0) {
        forget(from);
    } else {
        drop(from);
    }
    return result == 0;
}

}  // namespace

OutputPlace output_place(const std::filesystem::path& name, int& error) {
    struct stat link_status {};
    if (lstat(name.c_str(), &link_status) != 0) {
        error = errno;
        return errno == ENOENT ? OutputPlace::free : OutputPlace::unknown;
    }
    if (S_ISREG(link_status.st_mode)) return OutputPlace::regular;
    if (!S_ISLNK(link_status.st_mode)) return OutputPlace::not_regular;
    // A link is replaced, not written through; but one that names a
    // device, FIFO or folder is kept, as what it names would be.
    struct stat target {};
    if (stat(name.c_str(), &target) != 0) return OutputPlace::regular;
    return S_ISREG(target.st_mode) ? OutputPlace::regular : OutputPlace::not_regular;
}

std::string refused_output(const std::filesystem::path& name, OutputPlace place, int error,
                           bool replace) {
    switch (place) {
    case OutputPlace::free: return {};
    case OutputPlace::regular:
        return replace ? std::string()
                       : quoted_name(name.string()) + " " + std::string(messages::output_exists) + " " +
                             std::string(messages::output_exists_choices);
    case OutputPlace::not_regular:
        return quoted_name(name.string()) + " " + std::string(messages::output_not_regular);
    case OutputPlace::unknown: break;
    }
    return error_at(name, error);
}

namespace {

// Gives the stream a buffer of 64 KiB. Asked for a size alone, glibc
// keeps its own of the file system's block (4096 bytes): a write call
// for every 4096 bytes of the output.
void buffer_stream(TempOutput& temp, std::FILE* file) {
    constexpr std::size_t size = 64 * 1024;
    if (!temp.buffer) temp.buffer.reset(new (std::nothrow) char[size]);
    std::setvbuf(file, temp.buffer.get(), _IOFBF, size);
}

}  // namespace

bool create_temp_output(const std::filesystem::path& final_name, TempOutput& temp, std::string& error) {
    const int unnamed = open_unnamed(final_name.parent_path());
    if (unnamed >= 0) {
        // The writers close their stream; the held descriptor keeps the file.
        const int held = fcntl(unnamed, F_DUPFD_CLOEXEC, 3);
        std::string path;
        std::FILE* file = nullptr;
        if (held >= 0 && reachable_by_proc(held, path) && (file = fdopen(unnamed, "wb")) != nullptr) {
            buffer_stream(temp, file);
            temp.path = std::move(path);
            temp.name.clear();
            temp.held = held;
            temp.file = file;
            return true;
        }
        if (held >= 0) close(held);
        close(unnamed);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        error = std::strerror(errno);
        return false;
    }

    std::string path = temp_name_pattern(final_name);
    const std::lock_guard<std::mutex> hold(table().lock);
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    list(path);
    std::FILE* file = nullptr;
    if (fchmod(fd, output_mode) != 0 || (file = fdopen(fd, "wb")) == nullptr) {
        error = std::strerror(errno);
        close(fd);
        unlink(path.c_str());
        forget(path);
        return false;
    }
    buffer_stream(temp, file);
    temp.path = path;
    temp.name = std::move(path);
    temp.file = file;
    return true;
}

bool commit_temp_output(TempOutput& temp, const std::filesystem::path& final_name, bool replace,
                        std::string& error, bool* taken) {
    bool placed = false;
    bool taken_meanwhile = false;
    if (temp.name.empty()) {
        if (!replace) {
            // A new link fails when the name is taken: nothing is replaced.
            placed = linkat(AT_FDCWD, temp.path.c_str(), AT_FDCWD, final_name.c_str(),
                            AT_SYMLINK_FOLLOW) == 0;
            if (!placed)
                error = errno == EEXIST ? taken_message(final_name, taken_meanwhile)
                                        : error_at(final_name, errno);
        } else if (link_hidden_name(temp.path, final_name, temp.name)) {
            placed = replace_with(temp.name, final_name, error);
        } else {
            error = error_at(final_name, errno);
        }
    } else {
        placed = replace ? replace_with(temp.name, final_name, error)
                         : place_at_free_name(temp.name, final_name, error, taken_meanwhile);
    }
    if (taken != nullptr) *taken = taken_meanwhile;
    close_held(temp);
    temp.path.clear();
    temp.name.clear();
    return placed;
}

void discard_temp_output(TempOutput& temp) {
    if (temp.file != nullptr) std::fclose(temp.file);
    temp.file = nullptr;
    close_held(temp);
    if (!temp.name.empty()) {
        const std::lock_guard<std::mutex> hold(table().lock);
        drop(temp.name);
    }
    temp.path.clear();
    temp.name.clear();
}
