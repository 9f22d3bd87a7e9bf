/*
 * Gathers what a launcher carries into one Report and prints it as text or JSON. Each Add function
 * appends one section, and the order of the calls in Inspect is the order of the output. Both
 * printers walk the same report, so a fact is gathered once for both forms. A malformed container
 * or runtime does not stop the listing: its reason is kept aside, written to standard error after
 * the report, and makes the exit code 1.
 */
#include "inspect.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include "archive/container.h"
#include "archive/runtime_image.h"
#include "shared/text.h"
#include "config/values.h"
#include "inputs.h"
#include "jvm/discovery.h"
#include "launcher_resources.h"
#include "service/settings.h"
#include "shared/layout.h"
#include "signature.h"
#include "shared/scramble.h"
#include "text_forms.h"
#include "version_info.h"

namespace veltrix::packer {

namespace {

/// What inspect shows: named sections of key/value lines, in order. The
/// text form prints "key = value" lines (or a line's own text); the JSON
/// form one object per section, with the archives as a list.
struct Report {
    // One fact. A plain one leaves `shown` unset. One whose text form differs sets it:
    // {"Container", "none", false, "(none)"} is "Container": "none" in JSON and the bare "(none)"
    // in text.
    struct Line {
        Line(std::string k, std::string v, bool n = false, std::optional<std::string> s = std::nullopt)
            : key(std::move(k)), value(std::move(v)), number(n), shown(std::move(s)) {}
        // With `number` set the value goes into the JSON without quotes, so it must itself be a
        // valid JSON number.
        std::string key, value;
        bool number;                       ///< a JSON number rather than a string
        std::optional<std::string> shown;  ///< the text form's whole line instead ("": none)
    };
    // A vector of pairs and not a map, since the sections are printed in the order they were
    // added.
    std::vector<std::pair<std::string, std::vector<Line>>> sections;
    // Kept as entries and not as lines, because the JSON form makes an object of each. Both
    // printers attach them to the section named "Archives", so that name must stay the same in all
    // three places.
    std::vector<ContainerEntry> archives;
    std::string container_problem;  ///< why the container cannot be read; said on standard error

    // The reference points into `sections` and may dangle once another section is added, because
    // the vector can move its elements. An Add function therefore finishes its section before the
    // next one is opened.
    std::vector<Line>& Section(const std::string& name) {
        sections.emplace_back(name, std::vector<Line>());
        return sections.back().second;
    }
};

/// The fixed file version of a VS_VERSIONINFO block ("1.2.3.4"), or empty.
std::string FixedFileVersion(const Bytes& block) {
    // The signature 0xFEEF04BD that starts a VS_FIXEDFILEINFO, as it lies in memory with the low
    // byte first.
    static const std::uint8_t kSignature[4] = {0xBD, 0x04, 0xEF, 0xFE};
    // The structure is aligned to 32 bits within the block, so steps of 4 find it. The 16 bytes
    // asked for cover the signature, the structure's own version and the two halves of the file
    // version, so the reads below stay inside the block.
    for (std::size_t at = 0; at + 16 <= block.size(); at += 4) {
        if (!std::equal(kSignature, kSignature + 4, block.begin() + static_cast<std::ptrdiff_t>(at))) continue;
        const std::uint32_t ms = GetU32(block, at + 8), ls = GetU32(block, at + 12);
        return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
               std::to_string(ls & 0xFFFF);
    }
    return "";
}

void AddExecutable(const PeImage& image, Report* report) {
    auto& executable = report->Section("Executable");
    executable.push_back({"Architecture", ArchitectureName(image)});
    executable.push_back({"Subsystem", image.subsystem() == 3 ? "console" : image.subsystem() == 2 ? "GUI" : "other"});
}

/// Every [Launcher] key the table knows, as the launcher will read it.
void AddLauncherKeys(const ResourceTree& tree, Report* report) {
    auto& launcher = report->Section("Launcher");
    for (const KeyRow& key : kKeys) {
        // The table also holds [Package] rows, which are not launcher keys.
        if (key.section != veltrix::Section::Launcher) continue;
        std::optional<std::string> value = GetString(tree, key.id);
        // The class name is stored scrambled and is decoded for display. A missing entry skips
        // this step and is listed with an empty value.
        if (value && key.kind == KeyKind::ClassName) {
            char decoded[kUnscrambleBufferSize];
            UnscrambleMainClass(value->c_str(), decoded);
            value = decoded;
        }
        launcher.push_back({key.name, value.value_or("")});
    }
}

/// The runtime search in words, for whoever must make a runtime findable.
void AddRuntimeSearch(const ResourceTree& tree, Report* report) {
    auto& search = report->Section("Runtime search");
    const std::string order = GetString(tree, id::JvmSearchOrder).value_or("");
    int step = 0;
    // The numbered key keeps the steps apart in the JSON object, while the text form prints the
    // line alone.
    for (const std::string& line : DescribeSearchOrder(order.c_str()))
        search.push_back({"Method " + std::to_string(++step), line, false, line});
    if (order.empty())
        search.push_back({"Method", "none: no runtime can be found", false, "(no method: no runtime can be found)"});
    // The minimum is stored as hexadecimal text. It is parsed and turned into a release number,
    // which the JSON form prints unquoted.
    const std::string minimum = GetString(tree, id::MinJavaVersion).value_or("");
    search.push_back({"Lowest Java release accepted from the registry and JAVA_HOME",
                      std::to_string(RequiredJavaRelease(ParseHex(minimum.c_str()))), true});
}

/// The service as -install sets it up, in words; "(none)" without a ServiceName.
void AddService(const ResourceTree& tree, Report* report) {
    auto& service = report->Section("Service");
    // A missing entry reads as an empty text, so the calls below need no test of their own.
    const auto text = [&](int key_id) {
        const std::optional<std::string> value = GetString(tree, key_id);
        return value.value_or("");
    };
    const auto number = [&](int key_id) {
        // strtol gives 0 for a text without digits, so a missing number counts as 0.
        return static_cast<std::int32_t>(std::strtol(text(key_id).c_str(), nullptr, 10));
    };
    const std::string name = text(id::ServiceName);
    // Without a name there is no service to install, and the other service keys would describe
    // nothing.
    if (name.empty()) {
        service.push_back({"Service", "none", false, "(none: no ServiceName)"});
        return;
    }
    service.push_back({"Name", name});
    const StartType configured = ParseStartType(text(id::ServiceStartType)).value;
    // Indexed by the numeric value of StartType, so a new or moved enumerator needs the matching
    // change here.
    static const char* const kStartWords[] = {"", "manual", "automatic", "automatic, delayed"};
    service.push_back(
        {"Start", kStartWords[static_cast<int>(EffectiveStartType(configured, text(id::ServiceManualStart) == "1"))]});
    // An account that cannot be parsed shows its problem in place of the name, and the rest of the
    // section still follows.
    const Parsed<ServiceAccount> account = ParseServiceAccount(text(id::ServiceAccount), name);
    service.push_back({"Account", account.ok() ? AccountWords(account.value) : account.problem});
    const FinalAction final_action = ParseFinalAction(text(id::ServiceFailureAction)).value;
    service.push_back(
        {"Recovery", RecoveryWords(BuildRecoveryPlan(number(id::ServiceRestartSeconds), number(id::ServiceRestartCount),
                                                     number(id::ServiceResetSeconds), final_action))});
    // The stop limit is stored in seconds but the wait hint is in milliseconds. The division drops
    // a fraction, so a hint of 25500 would be shown as 25 s.
    const std::int32_t stop = number(id::ServiceStopSeconds);
    service.push_back({"Stop", "may take " + std::to_string(stop) +
                                   " s, then the service ends the JVM; Windows waits " +
                                   std::to_string(StopWaitHintMs(stop) / 1000) + " s at shutdown"});
    service.push_back({"Switches", text(id::InstallSwitch) + " " + text(id::UninstallSwitch) + " " +
                                       text(id::StartSwitch) + " " + text(id::StopSwitch) + " " +
                                       text(id::StatusSwitch)});
}

// Reads the container, works out the extraction folder and returns how the reading went. A
// launcher without a container still gets a folder line, computed from empty contents.
ContainerStatus AddArchives(const ResourceTree& tree, Report* report) {
    auto& archives = report->Section("Archives");
    // Where the launcher extracts them: a user looking for the files needs
    // the stored (scrambled) text, not the class name.
    const std::optional<std::string> stored = GetString(tree, id::MainClass);
    const ResourceData* container = tree.Find(ResourceName::Id(rt::kRcData), ResourceName::Id(kArchiveContainerId));
    ContainerContents contents;
    std::string problem;
    const ContainerStatus status =
        container == nullptr
            ? ContainerStatus::Absent
            : ReadContainer(container->contents().data(), container->contents().size(), &contents, &problem);
    const ResourceData* digest = tree.Find(ResourceName::Id(rt::kRcData), ResourceName::Id(kContentDigestId));
    const ByteView digest_bytes = digest != nullptr ? digest->contents() : ByteView();
    // The folder's digest is computed from the container's contents and the stored content digest,
    // which is passed as null and length 0 when the launcher has none. The folder name combines
    // the result with the stored main class text.
    const std::uint64_t folder_digest = FolderDigest(contents, digest_bytes.data(), digest_bytes.size());
    archives.push_back({"Extraction folder", "%TEMP%\\" + ExtractionFolderName(stored.value_or(""), folder_digest)});
    // A resource shorter than a digest counts as none, and bytes past the digest are not shown.
    // The line saying there is none appears just for a launcher that has a container, even a
    // malformed one.
    if (digest_bytes.size() >= kContentDigestBytes) {
        std::string hex;
        // Bytes go out in stored order, so the text begins with the lowest byte of the hash's low
        // half.
        for (std::size_t i = 0; i < kContentDigestBytes; ++i) hex += HexText(digest_bytes[i], 2, false);
        archives.push_back({"Content digest", hex});
    } else if (status != ContainerStatus::Absent) {
        archives.push_back({"Content digest", "none (the folder is named by names, sizes and times)"});
    }
    // An absent container gets a text line. The other two states set an empty text, so the plain
    // form goes straight on to the entries while the JSON form names the state.
    if (status == ContainerStatus::Absent)
        archives.push_back({"Container", "none", false, "(none)"});
    else if (status == ContainerStatus::Malformed)
        archives.push_back({"Container", "malformed", false, ""});
    else
        archives.push_back({"Container", "present", false, ""});
    report->archives = contents.entries;
    if (status == ContainerStatus::Malformed) report->container_problem = problem;
    return status;
}

/// The embedded runtime: what it is and where it unpacks. False with
/// `problem` when it is malformed.
bool AddEmbeddedRuntime(const ResourceTree& tree, Report* report, std::string* problem) {
    const ResourceData* data = tree.Find(ResourceName::Id(rt::kRcData), ResourceName::Id(kEmbeddedRuntimeId));
    auto& lines = report->Section("Embedded runtime");
    // Having no embedded runtime is a normal state, so it returns true and leaves the exit code
    // alone.
    if (data == nullptr) {
        lines.push_back({"Runtime", "none", false, "(none)"});
        return true;
    }
    RuntimeImage image;
    if (!ReadRuntimeImage(data->contents().data(), data->contents().size(), &image, problem)) {
        lines.push_back({"Runtime", "malformed", false, ""});
        return false;
    }
    const std::string modules = ReleaseValue(image.info, "MODULES");
    std::size_t module_count = 0;
    // Counts the words between blanks. An empty word has end equal to at and is not counted, so
    // double blanks do no harm: "java.base  java.sql" gives 2. For the last word find returns
    // npos, which min turns into the size, and the next start then lies past the end.
    for (std::size_t at = 0; at < modules.size();) {
        const std::size_t end = std::min(modules.find(' ', at), modules.size());
        if (end > at) ++module_count;
        at = end + 1;
    }
    std::uint64_t packed = 0;
    for (const RuntimeFile& file : image.files) packed += file.packed_size;
    const std::string vendor = ReleaseValue(image.info, "IMPLEMENTOR");
    lines.push_back({"Java version", ReleaseValue(image.info, "JAVA_VERSION")});
    lines.push_back({"Vendor", vendor.empty() ? "not named" : vendor});
    // Reads "2: java.base java.sql", or a bare "0" when the runtime names no modules.
    lines.push_back({"Modules", std::to_string(module_count) + (modules.empty() ? "" : ": " + modules)});
    lines.push_back({"Files", std::to_string(image.files.size()), true});
    lines.push_back({"Packed size", std::to_string(packed), true});
    lines.push_back({"Unpacked size", std::to_string(image.unpacked_size), true});
    lines.push_back({"Digest", RuntimeDigestText(image.digest)});
    // The variables stay unexpanded here and below, since their values depend on the user and
    // machine that run the launcher. The digest names the folder in both places.
    lines.push_back({"Folder", "%LOCALAPPDATA%\\Veltrix\\runtimes\\" + RuntimeDigestText(image.digest)});
    lines.push_back({"Folder of a service", "%ProgramData%\\Veltrix\\runtimes\\" + RuntimeDigestText(image.digest)});
    return true;
}

void AddResources(const ResourceTree& tree, Report* report) {
    auto& resources = report->Section("Resources");
    const ResourceData* splash = tree.Find(ResourceName::Id(rt::kBitmap), ResourceName::Id(kSplashBitmapId));
    const ByteView picture = splash != nullptr ? splash->contents() : ByteView();
    // A bitmap resource starts with its BITMAPINFOHEADER, with no file header before it: its own
    // size at 0 (40 or more), the width at 4, the height at 8 and the bits per pixel at 14. Width
    // and height are signed, and a picture stored top row first has a negative height.
    if (picture.size() >= 16 && GetU32(picture, 0) >= 40)
        resources.push_back({"Splash", "present, " + std::to_string(static_cast<std::int32_t>(GetU32(picture, 4))) +
                                           " x " + std::to_string(static_cast<std::int32_t>(GetU32(picture, 8))) +
                                           ", " + std::to_string(GetU16(picture, 14)) + "-bit"});
    else if (splash != nullptr)
        resources.push_back({"Splash", "present"});
    else if (const std::vector<std::string> images = JavaSplashNames(tree); !images.empty()) {
        std::string text = images.front() + ", shown by the runtime's splash library";
        // The first image leads and the rest follow as scaled forms: a.png, b.png and c.png give
        // "a.png, shown by the runtime's splash library; scaled: b.png, c.png".
        for (std::size_t i = 1; i < images.size(); ++i) text += (i == 1 ? "; scaled: " : ", ") + images[i];
        resources.push_back({"Splash", text});
    } else
        resources.push_back({"Splash", "absent"});
    // An icon group starts with three 16-bit fields, the third being the number of images. Hence
    // the 6 bytes needed and the read at 4.
    const ResourceData* icon = tree.Find(ResourceName::Id(rt::kGroupIcon), ResourceName::String(kIconGroupName));
    resources.push_back({"Icon", icon != nullptr && icon->bytes.size() >= 6
                                     ? "present, " + std::to_string(GetU16(icon->bytes, 4)) + " images"
                                     : "absent"});
    resources.push_back({"Code page", HasUtf8CodePage(tree) ? "UTF-8" : "the system's ANSI code page"});
    resources.push_back(
        {"DPI awareness", HasDpiAwareness(tree) ? "per monitor" : "none (Windows scales the windows as pictures)"});
    const ResourceData* version = tree.Find(ResourceName::Id(rt::kVersion), ResourceName::Id(1));
    resources.push_back({"Version information", version != nullptr ? "present" : "absent"});
    if (version != nullptr) {
        const std::string fixed = FixedFileVersion(version->bytes);
        // Indented in the text form: they belong to the version information.
        if (!fixed.empty())
            resources.push_back({"Fixed file version", fixed, false, "  Fixed file version = " + fixed});
        for (const auto& [key, value] : ReadVersionStrings(version->bytes))
            resources.push_back({key, value, false, "  " + key + " = " + value});
    }
}

/// Whether the executable is signed, and by whom and when as its signature
/// says; no trust decision.
void AddSignature(const PeImage& image, Report* report) {
    auto& lines = report->Section("Signature");
    const SignatureFacts facts = ReadSignature(image.CertificateTable());
    lines.push_back({"Signed", facts.present ? "yes" : "no"});
    if (!facts.present) return;
    // A signature that is there but cannot be read is still listed as signed, with the problem in
    // place of signer and time.
    if (!facts.problem.empty()) {
        lines.push_back({"Problem", facts.problem});
        return;
    }
    lines.push_back({"Signer", facts.signer.empty() ? "not named" : facts.signer});
    lines.push_back({"Timestamp", facts.timestamp.empty() ? "none" : facts.timestamp});
}

void PrintJson(const Report& report) {
    std::cout << "{";
    bool first_section = true;
    for (const auto& [name, lines] : report.sections) {
        std::cout << (first_section ? "\n  " : ",\n  ") << JsonText(name) << ": {";
        first_section = false;
        bool first = true;
        for (const Report::Line& line : lines) {
            // The separator goes before every item but the first, so no comma is left before a
            // closing brace.
            std::cout << (first ? "" : ", ") << JsonText(line.key) << ": "
                      << (line.number ? line.value : JsonText(line.value));
            first = false;
        }
        // The entries become one more member of the section's object, so they must come before its
        // closing brace. The leading comma is valid because AddArchives always adds at least the
        // extraction folder line.
        if (name == "Archives") {
            std::cout << ", \"Entries\": [";
            for (std::size_t i = 0; i < report.archives.size(); ++i) {
                const ContainerEntry& e = report.archives[i];
                std::cout << (i ? ", " : "") << "{\"Name\": " << JsonText(e.name) << ", \"Size\": " << e.size
                          << ", \"Time\": " << JsonText(FormatFileTime(e.last_write_time)) << "}";
            }
            std::cout << "]";
        }
        std::cout << "}";
    }
    std::cout << "\n}\n";
}

void PrintText(const Report& report) {
    bool first_section = true;
    for (const auto& [name, lines] : report.sections) {
        std::cout << (first_section ? "" : "\n") << "[" << name << "]\n";
        first_section = false;
        for (const Report::Line& line : lines) {
            if (!line.shown)
                std::cout << Shown(line.key) << " = " << Shown(line.value) << "\n";
            else if (!line.shown->empty())
                std::cout << Shown(*line.shown) << "\n";
        }
        if (name == "Archives")
            for (const ContainerEntry& e : report.archives)
                std::cout << Shown(e.name) << "  " << e.size << " bytes  " << FormatFileTime(e.last_write_time) << "\n";
    }
}

}  // namespace

int Inspect(const std::string& path, bool json) {
    // The tree is parsed from a view of the image's bytes, so the image is declared first and
    // destroyed last.
    PeImage image;
    ResourceTree tree;
    std::string error;
    // A file that is no launcher prints nothing on standard output. Problems found later come
    // after the whole report, so the JSON is complete even when the exit code is 1.
    if (!LoadLauncher(path, &image, &tree, &error)) {
        std::cerr << "veltrix: " << error << "\n";
        return 1;
    }
    Report report;
    AddExecutable(image, &report);
    AddLauncherKeys(tree, &report);
    AddRuntimeSearch(tree, &report);
    AddService(tree, &report);
    const ContainerStatus status = AddArchives(tree, &report);
    std::string runtime_problem;
    const bool runtime_ok = AddEmbeddedRuntime(tree, &report, &runtime_problem);
    AddResources(tree, &report);
    AddSignature(image, &report);
    if (json)
        PrintJson(report);
    else
        PrintText(report);
    if (!runtime_ok) {
        std::cerr << "veltrix: " << path << ": malformed embedded runtime: " << Shown(runtime_problem) << "\n";
        return 1;
    }
    if (status != ContainerStatus::Malformed) return 0;
    // What could be read is listed; the reason the rest cannot is one line
    // where errors go.
    std::cerr << "veltrix: " << path << ": malformed archive container: " << Shown(report.container_problem) << "\n";
    return 1;
}

}  // namespace veltrix::packer
