// The shared network lab, with a node process that runs one kivo-link-node in a namespace.
#pragma once

#include "TestSupport.h"
#include "lab/NetLab.h"

namespace kivo::native::test {

using kivo::lab::namespaceSupportProblem;
using kivo::lab::NetLab;
using kivo::lab::run;

class NodeProcess : public kivo::lab::NodeProcess {
public:
    // Starts kivo-link-node inside `netns` with the link scoped to `iface`; waits until it is ready.
    NodeProcess(const std::string &netns, const std::string &iface, const fs::path &stateDir,
        std::vector<std::string> extraArgs = {})
        : kivo::lab::NodeProcess(netns, arguments(stateDir, std::move(extraArgs)),
            {{"KIVO_LAN_INTERFACES", iface}, {"KIVO_TRANSFER_PORT", ""}})
    {
        if (auto ready = waitLine("READY "))
            cert_ = ready->substr(6);
    }

    const std::string &cert() const { return cert_; }

private:
    static std::vector<std::string> arguments(const fs::path &stateDir, std::vector<std::string> extra)
    {
        std::vector<std::string> args {KIVO_LINK_NODE, "--state", stateDir.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    std::string cert_;
};

} // namespace kivo::native::test
