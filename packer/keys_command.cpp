/*
 * Walks the shared key table once, in its own order, and prints it to standard output as a JSON
 * array or as text under section headings. ListKeys keeps the state between rows and hands each
 * key to one of the two row printers, which take their wording from KindName and AcceptedWords.
 */
#include "keys_command.h"

#include <iostream>
#include <string>

#include "key_checks.h"
#include "shared/keys.h"
#include "text_forms.h"

namespace veltrix::packer {

namespace {

const char* SectionName(veltrix::Section section) {
    return section == veltrix::Section::Launcher ? "Launcher" : "Package";
}

// The separator goes before the row, so no comma follows the last one.
void PrintJsonRow(const KeyRow& key, bool first) {
    std::cout << (first ? "\n  " : ",\n  ") << "{\"Section\": " << JsonText(SectionName(key.section))
              << ", \"Name\": " << JsonText(key.name);
    if (key.section == veltrix::Section::Launcher) std::cout << ", \"Id\": " << key.id;
    std::cout << ", \"Kind\": " << JsonText(KindName(key.kind))
              << ", \"Shipped\": " << JsonText(key.shipped != nullptr ? key.shipped : "")
              << ", \"Accepted\": " << JsonText(AcceptedWords(key)) << ", \"Meaning\": " << JsonText(key.meaning)
              << "}";
}

void PrintTextRow(const KeyRow& key) {
    const std::string shipped = key.shipped != nullptr ? key.shipped : "";
    std::cout << key.name << " (" << KindName(key.kind) << ")" << (shipped.empty() ? "" : ", shipped: " + shipped)
              << "\n    " << key.meaning << "\n    accepts: " << AcceptedWords(key) << "\n";
}

}  // namespace

int ListKeys(bool json) {
    if (json) std::cout << "[";
    bool first = true;
    // Compared with each key's section to spot a change, so the table must keep a section's keys
    // together or its heading is printed again.
    veltrix::Section section = veltrix::Section::Launcher;
    for (const KeyRow& key : kKeys) {
        if (json) {
            PrintJsonRow(key, first);
        } else {
            // A heading before the first key of each section.
            if (first || key.section != section)
                std::cout << (first ? "[" : "\n[") << SectionName(key.section) << "]\n";
            PrintTextRow(key);
        }
        section = key.section;
        first = false;
    }
    if (json) std::cout << "\n]\n";
    return 0;
}

}  // namespace veltrix::packer
