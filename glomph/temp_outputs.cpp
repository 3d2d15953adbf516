// Temporary outputs, their renaming into place, and their removal on an interrupt.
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
#include <thread>
#include <vector>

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

bool create_temp_output(const std::filesystem::path& final_name, TempOutput& temp, std::string& error) {
    std::string path = temp_name_pattern(final_name);
    const std::lock_guard<std::mutex> hold(table().lock);
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    table().temporaries.push_back(path);
    std::FILE* file = nullptr;
    if (fchmod(fd, output_mode) != 0 || (file = fdopen(fd, "wb")) == nullptr) {
        error = std::strerror(errno);
        close(fd);
        unlink(path.c_str());
        forget(path);
        return false;
    }
    std::setvbuf(file, nullptr, _IOFBF, 64 * 1024);
    temp.path = std::move(path);
    temp.file = file;
    return true;
}

bool commit_temp_output(TempOutput& temp, const std::filesystem::path& final_name, bool replace,
                        std::string& error) {
    const std::lock_guard<std::mutex> hold(table().lock);
    const char* from = temp.path.c_str();
    const char* to = final_name.c_str();
    int result =
        replace ? std::rename(from, to) : renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (result != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a new link fails as well when the name is taken.
        result = link(from, to);
        if (result == 0) unlink(from);
    }
    if (result != 0) {
        error =
            final_name.string() + (errno == EEXIST ? std::string(" already exists (--force replaces it)")
                                                   : ": " + std::string(std::strerror(errno)));
        unlink(from);
    }
    forget(temp.path);
    temp.path.clear();
    return result == 0;
}

void discard_temp_output(TempOutput& temp) {
    if (temp.file != nullptr) std::fclose(temp.file);
    temp.file = nullptr;
    if (temp.path.empty()) return;
    const std::lock_guard<std::mutex> hold(table().lock);
    unlink(temp.path.c_str());
    forget(temp.path);
    temp.path.clear();
}
