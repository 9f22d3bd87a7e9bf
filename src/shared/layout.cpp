/*
 * Looks up rows of kConfigKeys by name or by id with a linear scan; the first match wins.
 */
#include "shared/layout.h"

#include <cstring>

namespace veltrix {

const ConfigKey* FindConfigKey(const char* name) {
    for (const ConfigKey& key : kConfigKeys)
        if (std::strcmp(key.name, name) == 0) return &key;
    return nullptr;
}

const ConfigKey* FindConfigKeyById(int id) {
    for (const ConfigKey& key : kConfigKeys)
        if (key.id == id) return &key;
    return nullptr;
}

}  // namespace veltrix
