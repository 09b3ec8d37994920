// Network namespaces joined by a bridge, and processes started inside them: several "machines" on one
// host for tests that cross a network. Everything is made by the test process and removed with it;
// nothing touches the host's own interfaces. Plain C++, so that every test suite can use it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kivo::lab {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds kDeadline = 30s;

// Runs a shell command quietly; true on exit status 0.
bool run(const std::string &command);
// Empty when namespaces can be made here, else the reason they cannot.
std::string namespaceSupportProblem();

class NetLab {
public:
    explicit NetLab(int nodes);
    ~NetLab();
    NetLab(const NetLab &) = delete;
    NetLab &operator=(const NetLab &) = delete;

    std::string ns(int i) const;
    std::string ip(int i) const { return "10.231.7." + std::to_string(i + 1); }
    std::string hub() const { return prefix_ + "h"; }
    bool ok() const { return ok_; }
    // Limits what node i sends, so that transfers last long enough to be interrupted.
    bool throttle(int i, const std::string &rate);
    bool unthrottle(int i);

    static constexpr const char *kIface = "lan0";

private:
    std::string prefix_;
    int nodes_;
    bool ok_ = false;
};

// A process inside a namespace (or the host's, when netns is empty) whose standard input the test
// writes and whose standard output it reads line by line.
class NodeProcess {
public:
    NodeProcess(const std::string &netns, std::vector<std::string> args,
        std::vector<std::pair<std::string, std::string>> env = {});
    ~NodeProcess();
    NodeProcess(const NodeProcess &) = delete;
    NodeProcess &operator=(const NodeProcess &) = delete;

    void send(const std::string &line);
    // The first line, at or after position `from`, that begins with `prefix`; its position goes to *at.
    std::optional<std::string> waitLine(const std::string &prefix, std::size_t from = 0, std::size_t *at = nullptr,
        std::chrono::milliseconds timeout = kDeadline);
    std::size_t lineCount();
    std::vector<std::string> lines();
    // Sends "quit", then SIGTERM, then SIGKILL, each after a grace period; the exit status or -1.
    int stop(const std::string &quitCommand = "quit");
    // Waits for the process to end by itself; its exit status, or -1 when it had to be killed after `timeout`.
    int wait(std::chrono::milliseconds timeout = kDeadline);
    void kill(); // SIGKILL: the process gets no chance to clean up
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

} // namespace kivo::lab
