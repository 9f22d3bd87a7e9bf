/*
 * Scans the constant table kKeys from the top and returns pointers into it, so a caller has
 * nothing to free.
 */
#include "shared/keys.h"

#include <cstring>

namespace veltrix {

const KeyRow* FindKey(Section section, const char* name) {
    for (const KeyRow& key : kKeys)
        if (key.section == section && std::strcmp(key.name, name) == 0) return &key;
    return nullptr;
}

// Every [Package] row has id 0; the section test keeps id 0 from finding one of them.
const KeyRow* FindKeyById(int id) {
    for (const KeyRow& key : kKeys)
        if (key.section == Section::Launcher && key.id == id) return &key;
    return nullptr;
}

}  // namespace veltrix
