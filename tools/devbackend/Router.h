#pragma once

#include "AuthEndpoints.h"
#include "Exchange.h"
#include "MakerEndpoints.h"
#include "StorageEndpoints.h"

#include <optional>

namespace kivo::devbackend {

struct Options;

// Sends each request to its endpoint: canned answers from the policy first, then the account service under
// /supabase (behind the anon key) and the maker's server under /mc (its GETs behind the app key).
class Router {
public:
    Router(const Options &options, Store &store, PolicyFile &policy);

    Reply answer(const Request &request);

private:
    std::optional<Reply> cannedAnswer(const Request &request);
    Reply accountService(const Request &request, const QStringList &route);
    Reply makerServer(const Request &request, const QStringList &route);

    QByteArray m_anonKey;
    QByteArray m_appKey;
    PolicyFile &m_policy;
    AuthEndpoints m_auth;
    StorageEndpoints m_storage;
    MakerEndpoints m_maker;
};

} // namespace kivo::devbackend
