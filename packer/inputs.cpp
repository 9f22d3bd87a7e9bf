/*
 * Turns paths into usable data or a reason in words. The whole-file reader and the launcher loader
 * both ask InputProblem first, so a missing file or a folder is named before anything is opened.
 * LoadLauncher then maps the file, loads the image from the mapping and parses the resource tree
 * from the image. The check of the output compares file identities, not path texts.
 */
#include "inputs.h"

#include <fstream>
#include <iostream>

#include "launcher_resources.h"
#include "platform.h"

namespace veltrix::packer {

std::string InputProblem(const std::string& path) {
    FileFacts facts;
    if (!StatFile(path, &facts)) return LastFailureWords();
    if (facts.directory) return "is a folder, not a file";
    if (!facts.regular) return "is not a plain file";
    return "";
}

bool ReadInputFile(const std::string& path, Bytes* out, std::string* why) {
    *why = InputProblem(path);
    if (!why->empty()) return false;
    // Opened at the end, so that tellg gives the size before the buffer is made.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        *why = LastFailureWords();
        return false;
    }
    const std::streamoff size = in.tellg();
    out->resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    in.seekg(0);
    // tellg gives -1 on failure, which is refused here. An empty file skips the read, and a file
    // that ends early makes the read fail.
    if (size < 0 || (size > 0 && !in.read(reinterpret_cast<char*>(out->data()), size))) {
        *why = "cannot be read";
        return false;
    }
    return true;
}

std::string BaseName(const std::string& path) { return path.substr(FileNameStart(path)); }

bool LoadLauncher(const std::string& path, PeImage* image, ResourceTree* tree, std::string* error) {
    // Mapped, not read: only the headers and the resource tables are
    // touched, so a launcher carrying a large archive costs little memory.
    std::string why = InputProblem(path);
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::shared_ptr<const void> mapping;
    if (why.empty() && !(mapping = MapFile(path, &data, &size))) why = LastFailureWords();
    if (!why.empty()) {
        *error = path + ": cannot be read (" + why + ")";
        return false;
    }
    std::string problem;
    if (!image->Load(ByteView(data, size), mapping, &problem)) {
        *error = path + ": " + problem;
        return false;
    }
    std::uint32_t rva = 0;
    const ByteView section = image->ResourceBytes(&rva);
    // Resource entries hold addresses relative to the image, so the parser needs the section's own
    // address to find their bytes.
    if (section.empty() || !tree->Parse(section, rva, &problem)) {
        *error = path + ": not a Veltrix launcher (no usable resources)";
        return false;
    }
    if (!LooksLikeLauncher(*tree)) {
        *error = path + ": not a Veltrix launcher";
        return false;
    }
    return true;
}

bool OutputIsSafe(const std::string& out, const std::vector<std::pair<std::string, std::string>>& inputs) {
    FileFacts target;
    if (!StatFile(out, &target)) return true;  // a new file
    if (target.directory) {
        std::cerr << "veltrix: " << out << ": is a folder; --out names the launcher file to write\n";
        return false;
    }
    if (target.read_only) {
        std::cerr << "veltrix: " << out << ": is read-only; it is not replaced\n";
        return false;
    }
    for (const auto& [role, path] : inputs) {
        FileFacts input;
        // Volume and index together identify a file under whatever path it is reached. Two zeros
        // mean that no identity is known, so such an input is not compared.
        if (StatFile(path, &input) && (input.volume != 0 || input.index != 0) && input.volume == target.volume &&
            input.index == target.index) {
            std::cerr << "veltrix: " << out << ": is the " << role << " (" << path << "); packing would overwrite it\n";
            return false;
        }
    }
    return true;
}

std::string ArchitectureName(const PeImage& image) {
    return image.machine() == 0x8664 ? "x64" : image.machine() == 0x14C ? "x86" : "other";
}

}  // namespace veltrix::packer
