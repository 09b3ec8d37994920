/*
 * Builds small virtual networks out of Linux network namespaces and runs programs inside them,
 * talking to each over its standard input and output. NetLab joins one namespace per node to a
 * bridge in a hub namespace, using shell commands whose success is gathered in ok_. NodeProcess
 * forks a program, and a reader thread splits its output into lines_, which waitLine searches
 * under the same mutex. stop, wait and kill each reap the child and set pid_ to -1, so a later
 * call finds nothing left to end.
 */
#include "NetLab.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

namespace kivo::lab {

// True only when the command exits with 0; its output is thrown away. The text goes through a
// shell, so names put into it must hold no characters special to the shell.
bool run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Returns an empty string when namespaces work, otherwise the reason. It creates a real one
// because being root is not always enough, for example in a container.
std::string namespaceSupportProblem()
{
    if (::geteuid() != 0)
        return "needs root to create network namespaces";
    const std::string probe = "kvlprobe" + std::to_string(::getpid());
    if (!run("ip netns add " + probe))
        return "cannot create network namespaces here (ip netns add failed)";
    run("ip netns del " + probe);
    return {};
}

namespace {

// Namespaces left by a test process that died without cleaning up (a crash, a kill by the timeout).
void removeStaleNamespaces()
{
    FILE *p = ::popen("ip netns list 2>/dev/null", "r");
    if (!p)
        return;
    char buf[256];
    // The captured digits are the process id of the owner: "kvl4321n2" gives 4321.
    const std::regex ours("^kvl([0-9]+)[hn][0-9]*");
    std::vector<std::string> stale;
    while (std::fgets(buf, sizeof buf, p)) {
        std::string name(buf);
        // ip may print more after the name, so "kvl4321n2 (id: 0)" is cut to "kvl4321n2".
        name = name.substr(0, name.find_first_of(" \n"));
        std::smatch m;
        // Signal 0 delivers nothing and only tests whether the process exists. Namespaces of a
        // test still running alongside are therefore kept.
        if (std::regex_search(name, m, ours) && ::kill(std::stoi(m[1]), 0) != 0)
            stale.push_back(name);
    }
    ::pclose(p);
    for (const auto &n : stale)
        run("ip netns del " + n);
}

} // namespace

// Each step runs only if the ones before succeeded, and a failure leaves ok_ false instead of
// throwing. The destructor then removes whatever was made.
NetLab::NetLab(int nodes) : prefix_("kvl" + std::to_string(::getpid())), nodes_(nodes)
{
    removeStaleNamespaces();
    // With multicast snooping off, the bridge passes multicast to all its ports instead of only to
    // those it believes have listeners.
    ok_ = run("ip netns add " + hub()) && run("ip -n " + hub() + " link add br0 type bridge")
        && run("ip -n " + hub() + " link set br0 type bridge mcast_snooping 0")
        && run("ip -n " + hub() + " link set br0 up");
    for (int i = 0; ok_ && i < nodes; ++i) {
        // Linux allows 15 characters in an interface name; "kvl", a seven-digit process id and "a"
        // use 11, leaving four for the index.
        const std::string host = prefix_ + "a" + std::to_string(i);
        // Both ends are made inside namespaces of ours: the host's own namespace never sees them.
        ok_ = run("ip netns add " + ns(i))
            && run("ip -n " + hub() + " link add " + host + " type veth peer name " + kIface + " netns " + ns(i))
            && run("ip -n " + hub() + " link set " + host + " master br0")
            && run("ip -n " + hub() + " link set " + host + " up") && run("ip -n " + ns(i) + " link set lo up")
            && run("ip -n " + ns(i) + " addr add " + ip(i) + "/24 dev " + kIface)
            && run("ip -n " + ns(i) + " link set " + kIface + " up");
    }
}

// Tries every name, even those never created, and ignores failures. Removing a namespace also
// removes the veth ends in it.
NetLab::~NetLab()
{
    for (int i = 0; i < nodes_; ++i)
        run("ip netns del " + ns(i));
    run("ip netns del " + hub());
}

std::string NetLab::ns(int i) const { return prefix_ + "n" + std::to_string(i); }

// Limits what the node sends, not what it receives. "replace" lets the rate be changed again
// without calling unthrottle first.
bool NetLab::throttle(int i, const std::string &rate)
{
    return run("ip netns exec " + ns(i) + " tc qdisc replace dev " + kIface + " root tbf rate " + rate
        + " burst 32kb latency 400ms");
}

bool NetLab::unthrottle(int i) { return run("ip netns exec " + ns(i) + " tc qdisc del dev " + kIface + " root"); }

NodeProcess::NodeProcess(
    const std::string &netns, std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env)
{
    // With an empty name the program runs in the caller's own namespace. Otherwise ip replaces
    // itself with the program, so pid_ is the program's own id.
    if (!netns.empty())
        args.insert(args.begin(), {"ip", "netns", "exec", netns});
    // These pointers lead into the strings of args, which must not change from here until the
    // exec.
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Close-on-exec keeps these ends out of other children, which could otherwise hold a pipe open
    // and hide its end. dup2 clears the flag on the child's 0 and 1.
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        // Set after the fork, so the test's own environment stays as it was.
        for (const auto &[name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    const int out = fromChild[0];
    // The thread uses this object's members, so it must be joined before they go. It alone owns
    // and closes the output end.
    reader_ = std::thread([this, out] {
        std::string pending;
        char buf[4096];
        ssize_t n;
        // Runs until the last writer closes the pipe. Reads need not match lines: "rea" then
        // "dy\nx" stores "ready" and keeps "x" for later.
        while ((n = ::read(out, buf, sizeof buf)) > 0) {
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex_);
                lines_.push_back(pending.substr(0, nl));
                pending.erase(0, nl + 1);
                cv_.notify_all();
            }
        }
        ::close(out);
    });
}

NodeProcess::~NodeProcess()
{
    // Ending the child first closes its output, which lets the reader finish; joining before that
    // could block.
    stop();
    if (reader_.joinable())
        reader_.join();
}

// Sends the quit command and closes the input, then allows 5 seconds before SIGTERM and 10 in all
// before SIGKILL. Returns the exit code, or -1 if nothing was running or a signal ended the child.
int NodeProcess::stop(const std::string &quitCommand)
{
    if (pid_ <= 0)
        return -1;
    send(quitCommand);
    ::close(in_);
    in_ = -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool terminated = false;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (!terminated && now > deadline - 5s) {
            ::kill(pid_, SIGTERM);
            terminated = true;
        }
        if (now > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for the program to end by itself, without asking it to. At the timeout it is killed and
// the result is -1.
int NodeProcess::wait(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
    ::close(in_);
    in_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void NodeProcess::send(const std::string &line)
{
    const std::string text = line + "\n";
    if (in_ >= 0) {
        [[maybe_unused]] const auto n = ::write(in_, text.data(), text.size());
    }
}

// Looks for a line starting with prefix at index from or later, and stores its index in at.
// Passing that index plus one finds the next match. Returns nullopt at the timeout.
std::optional<std::string> NodeProcess::waitLine(
    const std::string &prefix, std::size_t from, std::size_t *at, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    // The check runs before the first wait too, so a line that has already arrived is found at
    // once.
    cv_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i].rfind(prefix, 0) == 0) {
                found = lines_[i];
                if (at)
                    *at = i;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Taken before an action, the count serves as from in waitLine, so that older lines are not
// matched.
std::size_t NodeProcess::lineCount()
{
    std::lock_guard lock(mutex_);
    return lines_.size();
}

std::vector<std::string> NodeProcess::lines()
{
    // Returns a copy, since the reader may add lines as soon as the lock is released.
    std::lock_guard lock(mutex_);
    return lines_;
}

// Ends the program at once, with no chance to clean up, as in a crash. Lines already received can
// still be read.
void NodeProcess::kill()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        ::close(in_);
        in_ = -1;
    }
}

} // namespace kivo::lab
