// kivo-link-bench: the link's side of the transfer benchmark. run-link-bench starts it inside network
// namespaces and times it against socat and sha256sum on the same file and link.
#include <sys/resource.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "kivo/native/NativeLink.h"

using namespace kivo::native;

namespace {

// One stream's end, waited for by main.
struct Done {
    std::mutex m;
    std::condition_variable cv;
    // The end callback can run on the link's I/O thread before main reaches wait(), so the outcome
    // is kept here and a notification that comes too early is not lost.
    bool ended = false;
    std::optional<std::string> error;
    void set(std::optional<std::string> e)
    {
        std::lock_guard lock(m);
        // The first outcome stands; a later call changes nothing, which is why one Done serves for
        // one stream only.
        if (ended)
            return;
        ended = true;
        error = std::move(e);
        // Notifying with the lock held keeps the waiter from returning, and its Done from going
        // out of scope, before the call is over.
        cv.notify_all();
    }
    std::optional<std::string> wait()
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return ended; });
        return error;
    }
};

std::unique_ptr<NativeLink> open(const char *state)
{
    // Interfaces stay unset in the config, so initApp takes them from KIVO_LAN_INTERFACES, which
    // main insists on.
    LinkConfig config;
    config.identityDir = state;
    return initApp(config);
}

int usage()
{
    std::cerr
        << "usage: kivo-link-bench serve STATE SAVEDIR          (receives until stdin closes, prints its CPU time)\n"
           "       kivo-link-bench push STATE HOST FILE      (prints its CPU time)\n"
           "       kivo-link-bench offer STATE FILE          (hashes, prints the offer, serves until stdin closes,\n"
           "                                                 prints its CPU time after hashing and at the end)\n"
           "       kivo-link-bench download STATE HOST ID TOKEN SIZE SHA256 SAVEPATH   (prints its CPU time)\n";
    return 2;
}

// The whole process's processor time (every thread of the link), for each side's cost per byte.
void printCpuSeconds(const char *label = "CPU")
{
    rusage used {};
    ::getrusage(RUSAGE_SELF, &used);
    // User and system time are each turned into seconds and then added: 1 s and 250000 us give
    // 1.25.
    auto seconds
        = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    // Thread switches and page faults after the seconds, since either shows where they went.
    std::printf("%s %.3f switches %ld faults %ld\n", label, seconds(used.ru_utime) + seconds(used.ru_stime),
        used.ru_nvcsw + used.ru_nivcsw, used.ru_minflt + used.ru_majflt);
    // Stdout into a pipe is block buffered, so without the flush a reader would not see HASHED_CPU
    // while the offer is still being served.
    std::fflush(stdout);
}

int report(const std::optional<std::string> &error)
{
    if (error) {
        std::cerr << "kivo-link-bench: " << *error << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("KIVO_LAN_INTERFACES")) {
        std::cerr << "kivo-link-bench: set KIVO_LAN_INTERFACES\n";
        return 2;
    }
    if (argc < 3)
        return usage();
    std::string cmd = argv[1];
    // The identity in STATE is loaded or created before the command is checked, so even a mistyped
    // command can leave a new one behind.
    auto link = open(argv[2]);
    Done done;
    if (cmd == "serve" && argc == 4) {
        // Takes every file at once, as an application that records it straight away.
        auto server = link->startServer(
            "bench", "2.1", std::nullopt, "fp-bench", defaultTransferPort(), argv[3],
            [](const ReceivedFile &, FileReceipt receipt) { receipt(std::nullopt); },
            [&](std::optional<std::string> e) { done.set(e.value_or("server stopped")); });
        std::cout << "SERVING" << std::endl;
        std::string line;
        // Main only blocks here until end of input; the link's own threads do the transfers.
        while (std::getline(std::cin, line)) { }
        server.cancel();
        printCpuSeconds();
        return 0;
    }
    if (cmd == "push" && argc == 5) {
        // The handle must stay in a variable until wait() returns, since destroying it cancels the
        // push and the end callback would then never come.
        auto push = link->sendFile(argv[3], defaultTransferPort(), "bench", "fp-bench", argv[4], nullptr,
            [&](std::optional<std::string> e) { done.set(e); });
        auto error = done.wait();
        printCpuSeconds();
        return report(error);
    }
    if (cmd == "offer" && argc == 4) {
        // OFFER is printed before done is set, so it comes ahead of HASHED_CPU. When hashing fails
        // only the error is reported, with exit code 1.
        link->prepareOffer(argv[3], [&](std::optional<OfferInfo> o, std::optional<std::string> e) {
            if (o)
                std::cout << "OFFER " << o->id << " " << o->token << " " << o->size << " " << o->sha256 << std::endl;
            done.set(e);
        });
        if (auto e = done.wait())
            return report(e);
        printCpuSeconds("HASHED_CPU"); // serving costs what is added from here on
        // A second Done, because the first has already ended and would ignore the server's
        // outcome.
        Done serverEnd;
        auto server = link->startServer("bench", "2.1", std::nullopt, "fp-bench", defaultTransferPort(), "/tmp",
            nullptr, [&](std::optional<std::string> e) { serverEnd.set(e); });
        std::cout << "SERVING" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) { }
        server.cancel();
        // Counted from process start: HASHED_CPU 2.000 and CPU 3.500 mean serving cost 1.500.
        printCpuSeconds();
        return 0;
    }
    if (cmd == "download" && argc == 9) {
        // A SAVEPATH.part left by an earlier run is resumed, so a timing of the whole file needs a
        // fresh path.
        auto fetch = link->downloadFile(argv[3], defaultTransferPort(), argv[4], argv[5], std::stoull(argv[6]), argv[7],
            argv[8], nullptr, [&](std::optional<std::string> e) { done.set(e); });
        auto error = done.wait();
        printCpuSeconds();
        return report(error);
    }
    return usage();
}
