// What the packer reads inside a jar: the names its central directory lists
// and its manifest's Main-Class. Nothing is extracted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrix::packer {

struct JarFacts {
    std::set<std::string> names;              ///< every entry name, as stored ("com/example/Main.class")
    std::optional<std::string> main_class;    ///< the manifest's Main-Class, when it names one
    std::optional<std::string> splash_image;  ///< the manifest's SplashScreen-Image, when it names one
    /// What `java -jar` takes from the manifest besides: Add-Opens and
    /// Add-Exports ("module/package" words), Enable-Native-Access, and
    /// whether it names a Launcher-Agent-Class.
    std::optional<std::string> add_opens, add_exports, native_access, launcher_agent;
};

/// One member of a zip file, as its central directory lists it.
struct ZipMember {
    std::string name;
    std::uint32_t method = 0, crc = 0, packed = 0, unpacked = 0, local = 0;
};
/// The central directory's members, in order; false when it is no zip file
/// this reader understands (not a zip, damaged, or a ZIP64 file).
bool ReadZipDirectory(const std::uint8_t* data, std::size_t size, std::vector<ZipMember>* members);
/// True when two members share bytes (each member's local header and data
/// must lie apart), or one's local header lies outside the file: a zip bomb
/// that inflates the same bytes many times over, never a zip a tool writes.
bool MembersOverlap(const std::uint8_t* data, std::size_t size, const std::vector<ZipMember>& members);
/// A member's bytes, stored or deflated, checked against its CRC-32;
/// nothing when they cannot be read or are larger than `limit`.
std::optional<std::string> ReadZipMember(const std::uint8_t* data, std::size_t size, const ZipMember& member,
                                         std::size_t limit);

/// Reads the central directory (and the manifest) of the zip file in
/// `data`; false when it is no zip file this reader understands (not a zip,
/// damaged, or a ZIP64 file), so that nothing can be said about its content.
bool ReadJar(const std::uint8_t* data, std::size_t size, JarFacts* facts);

/// The "Main-Class" value of a manifest's text, if it has one (continuation
/// lines joined, a trailing CR dropped).
std::optional<std::string> ManifestMainClass(const std::string& manifest);
/// The value of the main attribute `name` ("SplashScreen-Image") of a
/// manifest's text, the same way.
std::optional<std::string> ManifestAttribute(const std::string& manifest, const std::string& name);

}  // namespace veltrix::packer
