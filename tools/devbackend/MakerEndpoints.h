#pragma once

#include "Exchange.h"
#include "ObjectFolder.h"

namespace kivo::devbackend {

class PolicyFile;
class Store;

// The maker's own small REST server: announcements and the version record come from the policy file, so a developer
// or a test decides what the program is told.
class MakerEndpoints {
public:
    MakerEndpoints(Store &store, PolicyFile &policy, ObjectFolder folder);

    Reply announcements(); // GET api/v1/announcements
    Reply versionCheck(const Request &request); // GET api/v1/version/check?current=&channel=
    Reply deleteAccount(const Request &request); // POST api/v1/delete-account

private:
    Store &m_store;
    PolicyFile &m_policy;
    ObjectFolder m_folder;
};

} // namespace kivo::devbackend
