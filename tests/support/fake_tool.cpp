// A stand-in for the system tools in tests. Installed under the tool's name in a
// test's tool folder; what it does is read from "<name>.conf" beside it:
//   exit N         exit with status N
//   wait           wait for SIGTERM (the default with no conf file)
//   print FILE     copy FILE to standard output
//   print-bytes N  write N bytes of filler lines to standard output
//   await-term T   wait up to 5 s for a "T-*.term" mark, then note "saw-term" or "no-term"
//   print-forever  write filler lines to standard output without end
//   ignore-term    ignore SIGTERM from here on (no mark is left)
//   close-stdout   close standard output
//   fork-holder    leave a child behind that holds standard output open for 20 s
//   hang           do nothing for 60 s (so that a failed test does not leave it for ever)
//   await-file F   wait up to 60 s for a file F beside it, then note "saw-file" or "no-file"
//   die N          end by signal N
// Each run leaves "<name>-<pid>.rec": its arguments one a line, then "--fds" and the open
// descriptors, then any notes. SIGTERM leaves "<name>-<pid>.term" and ends the process.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
std::string gTermMark;

void onTerm(int) {
    int fd = ::open(gTermMark.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    ::_exit(143);
}

std::vector<int> openFds() {
    std::vector<int> fds;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) d = ::opendir("/dev/fd");  // where there is no /proc
    if (!d) return fds;
    int own = ::dirfd(d);
    while (auto* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        int fd = std::atoi(e->d_name);
        if (fd != own) fds.push_back(fd);
    }
    ::closedir(d);
    return fds;
}

bool anyFileWithPrefix(const std::string& dir, const std::string& prefix, const std::string& suffix) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (auto* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.rfind(prefix, 0) == 0 && n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) found = true;
    }
    ::closedir(d);
    return found;
}
}  // namespace

int main(int argc, char** argv) {
    std::string self = argv[0];
    auto slash = self.rfind('/');
    std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
    std::string name = slash == std::string::npos ? self : self.substr(slash + 1);
    std::string base = dir + "/" + name + "-" + std::to_string(::getpid());
    gTermMark = base + ".term";

    struct sigaction sa {};
    sa.sa_handler = onTerm;
    ::sigaction(SIGTERM, &sa, nullptr);

    std::ostringstream rec;
    for (int i = 1; i < argc; ++i) rec << argv[i] << "\n";
    rec << "--fds\n";
    for (int fd : openFds()) rec << fd << "\n";
    rec << "--notes\n";

    std::vector<std::string> conf;
    {
        std::ifstream in(dir + "/" + name + ".conf");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) conf.push_back(line);
    }
    if (conf.empty()) conf.push_back("wait");

    auto flush = [&] {
        std::ofstream(base + ".rec.tmp") << rec.str();
        std::rename((base + ".rec.tmp").c_str(), (base + ".rec").c_str());
    };
    flush();

    for (const auto& line : conf) {
        std::istringstream words(line);
        std::string verb, arg;
        words >> verb;
        std::getline(words >> std::ws, arg);
        if (verb == "exit") {
            flush();
            return std::atoi(arg.c_str());
        } else if (verb == "wait") {
            // Like the real tool with -w: end once the watched process is gone, so a
            // failed test never leaves us behind.
            pid_t watched = 0;
            for (int i = 1; i + 1 < argc; ++i)
                if (std::string(argv[i]) == "-w") watched = static_cast<pid_t>(std::atol(argv[i + 1]));
            pid_t parent = ::getppid();
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (watched > 0 && ::kill(watched, 0) != 0 && errno == ESRCH) return 0;
                if (::getppid() != parent) return 0;
            }
        } else if (verb == "print") {
            std::ifstream in(arg, std::ios::binary);
            std::cout << in.rdbuf();
            std::cout.flush();
        } else if (verb == "print-bytes") {
            long n = std::atol(arg.c_str());
            std::string filler(1023, 'x');
            filler += '\n';
            for (long done = 0; done < n; done += 1024) std::fwrite(filler.data(), 1, std::min<long>(1024, n - done), stdout);
            std::fflush(stdout);
        } else if (verb == "print-forever") {
            std::string filler(1023, 'x');
            filler += '\n';
            while (std::fwrite(filler.data(), 1, filler.size(), stdout) == filler.size()) {
            }
            return 1;
        } else if (verb == "ignore-term") {
            ::signal(SIGTERM, SIG_IGN);
        } else if (verb == "close-stdout") {
            std::fflush(stdout);
            ::close(STDOUT_FILENO);
        } else if (verb == "fork-holder") {
            std::fflush(stdout);
            if (::fork() == 0) {
                // Only standard output is held: whoever collects the test's own output must not wait.
                int devNull = ::open("/dev/null", O_RDWR);
                ::dup2(devNull, STDIN_FILENO);
                ::dup2(devNull, STDERR_FILENO);
                ::sleep(20);
                ::_exit(0);
            }
        } else if (verb == "hang") {
            flush();
            ::sleep(60);
        } else if (verb == "die") {
            flush();
            std::fflush(stdout);
            ::signal(std::atoi(arg.c_str()), SIG_DFL);
            ::raise(std::atoi(arg.c_str()));
        } else if (verb == "await-file") {
            bool seen = false;
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!(seen = ::access((dir + "/" + arg).c_str(), F_OK) == 0) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            rec << (seen ? "saw-file" : "no-file") << "\n";
            flush();
        } else if (verb == "await-term") {
            bool seen = false;
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!(seen = anyFileWithPrefix(dir, arg + "-", ".term")) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            rec << (seen ? "saw-term" : "no-term") << "\n";
            flush();
        }
    }
    flush();
    return 0;
}
