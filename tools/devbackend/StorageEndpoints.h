#pragma once

#include "Exchange.h"
#include "ObjectFolder.h"

namespace kivo::devbackend {

class Store;

// Object upload and public download in the shapes of Supabase storage. The one policy it enforces is the usual one
// for avatars: a signed-in user writes only below a folder named after its own id, in any bucket.
class StorageEndpoints {
public:
    StorageEndpoints(Store &store, ObjectFolder folder);

    // POST object/<bucket>/<path...>; `key` holds the bucket and the path's segments.
    Reply upload(const Request &request, const QStringList &key);
    // GET object/public/<bucket>/<path...>
    Reply download(const QStringList &key);

private:
    Store &m_store;
    ObjectFolder m_folder;
};

} // namespace kivo::devbackend
