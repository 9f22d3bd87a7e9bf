// veltrix: makes a configured launcher from a stub (pack), shows what a
// launcher carries (inspect) and lists the keys a config file takes (keys).
// Portable C++: no Windows SDK, compiler or Wine. This file is the command
// line only; the commands live in pack.cpp, inspect.cpp and keys_command.cpp.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "inspect.h"
#include "keys_command.h"
#include "pack.h"
#include "platform.h"

namespace {

/// The first word after the command that looks like an option the command
/// does not have ("--confgi"), or empty. Checked before parsing, so that a
/// misspelt option is named rather than the required one it stood for.
std::string UnknownOption(const CLI::App& app, const std::vector<std::string>& words) {
    const CLI::App* command = nullptr;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (command == nullptr) {
            for (const CLI::App* sub : app.get_subcommands({}))
                if (sub->get_name() == word) command = sub;
            continue;
        }
        if (word == "--") break;
        if (word.size() < 2 || word[0] != '-' || (word[1] >= '0' && word[1] <= '9')) continue;
        const bool is_long = word[1] == '-';
        const std::string name = is_long ? word.substr(2, word.find('=') - 2) : word.substr(1, 1);
        bool known = name == "help" || name == "h";
        for (const CLI::Option* option : command->get_options()) {
            const std::vector<std::string>& names = is_long ? option->get_lnames() : option->get_snames();
            for (const std::string& candidate : names) known = known || candidate == name;
        }
        if (!known) return word.substr(0, word.find('='));
    }
    return "";
}

/// The pack command and its options, filling `pack`; `arch` gets --arch.
CLI::App* AddPackCommand(CLI::App* app, veltrix::packer::PackOptions* pack_options, CLI::Option** arch) {
    veltrix::packer::PackOptions& pack = *pack_options;
    CLI::App* pack_command = app->add_subcommand("pack", "Write a configured launcher .exe");
    pack_command->add_option("-c,--config", pack.config, "INI file with [Launcher] and [Package]")->required();
    pack_command->add_option("-o,--out", pack.out, "The launcher to write")->required();
    *arch =
        pack_command->add_option("--arch", pack.arch, "Stub to start from: x64 (amd64, x86_64) or x86 (i386, i686)");
    pack_command->add_option("--runtime", pack.runtime,
                             "Embed this Windows Java runtime (a folder or .zip) over [Package] Runtime");
    pack_command->add_option(
        "--splash", pack.splash,
        "Show this splash (.bmp, or .png, .gif, .jpg for Java's splash screen) over [Package] Splash");
    pack_command->add_option("--icon", pack.icon, "Use this icon (.ico) over [Package] Icon");
    pack_command->add_option("--defaults", pack.defaults,
                             "INI file whose keys apply where --config sets none (a build tool's project defaults)");
    pack_command->add_option("--stub", pack.stub, "Start from this stub instead of the one beside veltrix");
    pack_command->add_flag(
        "--console", pack.console,
        "A console launcher for command-line tools: output in the terminal, exit code to the caller");
    pack_command->add_option("--set", pack.settings,
                             "Key=Value: set a [Launcher] key or a version field (Version, ProductName, ...) over "
                             "the config file; may be repeated");
    return pack_command;
}

/// A file option given as an empty text: its name, or null when none is.
const char* EmptyFileOption(CLI::App* pack_command, const veltrix::packer::PackOptions& pack) {
    for (const auto& [option, value] : {std::pair<const char*, const std::string*>{"--config", &pack.config},
                                        {"--out", &pack.out},
                                        {"--splash", &pack.splash},
                                        {"--icon", &pack.icon},
                                        {"--defaults", &pack.defaults}}) {
        if (value->empty() && pack_command->get_option(option)->count() != 0) return option;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace veltrix::packer;
    CLI::App app{"Veltrix: packs a Java application into a Windows launcher executable"};
    app.require_subcommand(1);
    PackOptions pack;
    CLI::Option* arch = nullptr;
    CLI::App* pack_command = AddPackCommand(&app, &pack, &arch);
    std::string inspected;
    bool json = false;
    CLI::App* inspect_command = app.add_subcommand("inspect", "Show what a launcher carries");
    inspect_command->add_option("launcher", inspected, "The launcher .exe")->required();
    inspect_command->add_flag("--json", json, "Print it as JSON, for scripts and CI");
    bool keys_json = false;
    CLI::App* keys_command = app.add_subcommand(
        "keys", "List every [Launcher] and [Package] key: kind, shipped value, accepted values, meaning");
    keys_command->add_flag("--json", keys_json, "Print it as JSON");
    app.set_version_flag("--version", std::string("veltrix ") + VELTRIX_VERSION);
    std::vector<std::string> words = CommandLineArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(&word[0]);
    if (words.size() > 1 && words[1][0] != '-' && words[1] != "pack" && words[1] != "inspect" && words[1] != "keys") {
        std::cerr << "veltrix: unknown command " << words[1] << " (the commands are pack, inspect and keys)\n";
        return 2;
    }
    const std::string unknown = UnknownOption(app, words);
    if (!unknown.empty()) {
        std::cerr << "veltrix: unknown option " << unknown << " (veltrix " << words[1]
                  << " --help lists what it takes)\n";
        return 2;
    }
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::Success& done) {
        return app.exit(done);  // --help, --version
    } catch (const CLI::ParseError& problem) {
        // A usage error is one line and exit code 2, as with other tools.
        std::cerr << "veltrix: " << problem.what() << " (veltrix --help lists what it takes)\n";
        return 2;
    }
    const char* empty = *pack_command ? EmptyFileOption(pack_command, pack) : nullptr;
    if (empty != nullptr) {
        std::cerr << "veltrix: " << empty << " is empty: name a file\n";
        return 2;
    }
    pack.arch_given = arch->count() > 0;
    const std::string architecture = ArchitectureOf(pack.arch);
    if (architecture.empty()) {
        std::cerr << ArchitectureProblem(pack.arch) << "\n";
        return 2;
    }
    pack.arch = architecture;
    if (*pack_command) return Pack(pack);
    if (*keys_command) return ListKeys(keys_json);
    return Inspect(inspected, json);
}
