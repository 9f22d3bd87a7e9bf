// veltrix as a WebAssembly module (wasm32-wasi): the commands of
// main.cpp with the same options, read here without CLI11, which needs
// exceptions this target lacks. The plugins run it inside the build's JVM;
// what they pass is well formed, and anything else gets one line and exit
// code 2.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "inspect.h"
#include "keys_command.h"
#include "pack.h"
#include "platform.h"

namespace {

using veltrix::packer::PackOptions;

// Returns the exit code as well as printing the line, so a caller can report and stop in one
// return statement.
int Usage(const std::string& line) {
    std::cerr << "veltrix: " << line << " (veltrix --help lists what it takes)\n";
    return 2;
}

/// The pack command's words after "pack" into `pack`; 0, or the exit code
/// of a usage error (reported).
int ReadPackWords(const std::vector<std::string>& words, PackOptions* pack) {
    // Each entry points at the field of `pack` that receives the value, so one lookup serves every
    // option that stores a single text. --console takes no value and --set appends to a list, so
    // the loop handles both apart.
    const struct {
        const char* name;
        std::string* value;
    } kFiles[] = {{"--config", &pack->config},     {"--out", &pack->out},       {"--arch", &pack->arch},
                  {"--runtime", &pack->runtime},   {"--splash", &pack->splash}, {"--icon", &pack->icon},
                  {"--defaults", &pack->defaults}, {"--stub", &pack->stub}};
    for (std::size_t i = 2; i < words.size(); ++i) {
        std::string word = words[i], value;
        const std::size_t equals = word.find('=');
        // Only a word starting with "--" is split, and at its first '=': "--set=Version=1.2"
        // becomes "--set" with the value "Version=1.2". A short "-c=x" stays whole and ends as an
        // unknown option.
        const bool joined = word.compare(0, 2, "--") == 0 && equals != std::string::npos;
        if (joined) value = word.substr(equals + 1), word.resize(equals);
        if (word == "-c") word = "--config";
        if (word == "-o") word = "--out";
        if (word == "--console") {
            pack->console = true;
            continue;
        }
        const bool setting = word == "--set";
        std::string* target = nullptr;
        for (const auto& file : kFiles)
            if (word == file.name) target = file.value;
        if (target == nullptr && !setting) return Usage("unknown option " + word);
        if (!joined) {
            if (i + 1 >= words.size()) return Usage(word + " needs a value");
            // Advancing `i` consumes the value, so the loop does not read it as an option, even
            // when it starts with a dash.
            value = words[++i];
        }
        if (setting) {
            pack->settings.push_back(value);
            continue;
        }
        // An empty --stub or --runtime counts as not given in Pack, and an empty --arch is refused
        // by the architecture check below.
        if (value.empty() && word != "--arch" && word != "--stub" && word != "--runtime") {
            std::cerr << "veltrix: " << word << " is empty: name a file\n";
            return 2;
        }
        // Makes Pack refuse a stub of another architecture; without the flag, the stub's own
        // architecture stands.
        if (word == "--arch") pack->arch_given = true;
        *target = value;
    }
    if (pack->config.empty()) return Usage("--config is required");
    if (pack->out.empty()) return Usage("--out is required");
    const std::string architecture = veltrix::packer::ArchitectureOf(pack->arch);
    if (architecture.empty()) {
        std::cerr << veltrix::packer::ArchitectureProblem(pack->arch) << "\n";
        return 2;
    }
    // Pack builds the stub's file name from this and compares it with the stub's architecture, so
    // an alias must not remain: "amd64" becomes "x64".
    pack->arch = architecture;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace veltrix::packer;
    const std::vector<std::string> words = CommandLineArguments(argc, argv);
    const std::string command = words.size() > 1 ? words[1] : "";
    if (command == "--version") {
        std::cout << "veltrix " << VELTRIX_VERSION << "\n";
        return 0;
    }
    if (command == "pack") {
        PackOptions pack;
        const int problem = ReadPackWords(words, &pack);
        return problem != 0 ? problem : Pack(pack);
    }
    // The flag counts only directly after the command. With the program name included, "inspect
    // app.exe" is 3 words and "inspect --json app.exe" is 4, so the exact counts below leave the
    // launcher as the last word.
    const bool json = words.size() > 2 && words[2] == "--json";
    if (command == "keys" && words.size() == 2 + (json ? 1 : 0)) return ListKeys(json);
    if (command == "inspect" && words.size() == 3 + (json ? 1 : 0)) return Inspect(words.back(), json);
    if (command == "keys" || command == "inspect") return Usage("veltrix " + command + ": unexpected words");
    std::cerr << "veltrix: unknown command " << command << " (the commands are pack, inspect and keys)\n";
    return 2;
}
