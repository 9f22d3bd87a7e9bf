#include <windows.h>
#include <wincrypt.h>

#include <jni.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/container.h"
#include "capture/capture.h"
#include "config/config.h"
#include "shared/text.h"
#include "jvm/jvm.h"
#include "jvm/discovery.h"
#include "jvm/sharing.h"
#include "shared/layout.h"
#include "win32/handles.h"
#include "win32/late_bound.h"
#include "win32/paths.h"
#include "win32/process.h"
#include "win32/security.h"

namespace veltrix {

namespace {

enum class SharingStep { None, Record, Map };

SharingStep Step = SharingStep::None;
/// The archive offered was not mapped: a new one is made after this run.
bool MakeAgain = false;
std::atomic<bool> ChildStarted{false};
/// The folder's path and "\\<stem>", the start of every sharing file's path.
std::string Folder, Base;
/// The folder's place: an elevated run keeps and checks digests in either.
ExtractionPlace Place = ExtractionPlace::User;
/// The texts of the options added, alive as long as the JVM may read them.
std::string Added;
/// This start's runtime and options, written for the helper should the
/// archive offered be refused: it may have been made with other options.
std::string RunOptions;

using CreateJavaVmFn = jint(JNICALL*)(JavaVM**, void**, void*);

/// The last word of the child's command line: the extracted archives stay,
/// or go once the archive is made.
constexpr const char* kKeepWord = "keep";
constexpr const char* kRemoveWord = "remove";

const char* PlaceWord(ExtractionPlace place) { return place == ExtractionPlace::Machine ? kMachineWord : kUserWord; }

int MakeArchiveInFolder(std::uint32_t parent_id, ExtractionPlace place, const char* stem);

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

/// A sharing file's path: `base` (the folder and the stem), then ".<number>"
/// when `number` is not 0, then `suffix`. Made here alone, not at each use.
[[gnu::noinline]] std::string Named(const std::string& base, const char* suffix, std::uint32_t number = 0) {
    std::string path = base;
    if (number != 0) path += "." + std::to_string(number);
    return path += suffix;
}

bool Exists(const std::string& base, const char* suffix) { return FileExists(Named(base, suffix)); }

/// Leaves an empty file at `path`: a mark.
void Mark(const std::string& path) {
    FileCloser file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

/// The whole of a small file; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
    FileCloser file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (file && text.size() < (1u << 20) && ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

/// Deletes a sharing file; the JVM makes its archives read-only.
bool DeleteSharingFile(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path.c_str()) != FALSE;
}

/// The paths of the sharing files in `folder`.
std::vector<std::string> SharingFiles(const std::string& folder) {
    std::vector<std::string> paths;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\cds-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return paths;
    do {
        if (IsSharingFileName(found.cFileName) && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            paths.push_back(folder + "\\" + found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return paths;
}

void RemoveSharingFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) DeleteSharingFile(path);
}

/// The runtime's path and then the JVM options (not the hooks), one a
/// line, for the child that makes the archive with the same settings; empty
/// when an option holds a line end or a path cannot be made absolute. The
/// runtime and every class-path entry are made absolute as the JVM about to
/// be created resolves them: the child runs in another folder.
std::string OptionsText(const char* jvm_dll, const std::vector<JavaVMOption>& options) {
    const std::string runtime = FullPath(jvm_dll);
    if (runtime.empty()) return "";
    std::string text = runtime + "\n";
    static const char kClassPath[] = "-Djava.class.path=";
    for (const JavaVMOption& option : options) {
        if (option.extraInfo != nullptr) continue;  // a hook
        if (std::strchr(option.optionString, '\n') != nullptr) return "";
        if (std::strncmp(option.optionString, kClassPath, sizeof kClassPath - 1) == 0) {
            text += kClassPath;
            const std::string entries = option.optionString + sizeof kClassPath - 1;
            for (std::size_t at = 0; at <= entries.size();) {
                std::size_t end = entries.find(';', at);
                if (end == std::string::npos) end = entries.size();
                if (end > at) {
                    const std::string full = FullPath(entries.substr(at, end - at).c_str());
                    if (full.empty()) return "";
                    text += full + ";";
                }
                at = end + 1;
            }
        } else {
            text += option.optionString;
        }
        text += '\n';
    }
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

/// A copy of this executable with `arguments`, at low priority; waits for
/// it when `wait`, giving its exit code (-1 when it could not be started).
DWORD StartHelper(const std::string& arguments, bool wait) {
    const HandleCloser child = StartOwnCopy(arguments, BELOW_NORMAL_PRIORITY_CLASS);
    DWORD code = 0;
    if (!child || (wait && (WaitForSingleObject(child.get(), INFINITE) != WAIT_OBJECT_0 ||
                            !GetExitCodeProcess(child.get(), &code))))
        return static_cast<DWORD>(-1);
    return code;
}

/// Where elevated runs keep the digests of the sharing files they wrote
/// (the archive, the options it is made with): below HKEY_LOCAL_MACHINE,
/// which only administrators write, one value per file, named by its path.
/// The same user's lesser programs may write the folder the files are in,
/// but not these.
constexpr const char* kElevatedDigestsKey = "Software\\Veltrix\\ClassDataSharing";

/// True for a run whose sharing files only a digest it kept vouches for.
bool ChecksDigests(ExtractionPlace place) { return place == ExtractionPlace::User && ElevatedRun(); }

/// A SHA-256 under way (CryptoAPI, which every Windows has): Add, then
/// Finish. Each thread makes its own.
class Sha256 {
public:
    Sha256() {
        HCRYPTPROV provider = 0;
        HCRYPTHASH hash = 0;
        if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return;
        provider_.reset(provider);
        if (CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) hash_.reset(hash);
    }

    bool Add(const void* data, std::size_t size) {
        return hash_ && CryptHashData(hash_.get(), static_cast<const BYTE*>(data), static_cast<DWORD>(size), 0);
    }
    /// The digest into `digest`; false when it cannot be made.
    bool Finish(BYTE (&digest)[32]) {
        DWORD size = sizeof digest;
        return hash_ && CryptGetHashParam(hash_.get(), HP_HASHVAL, digest, &size, 0) && size == sizeof digest;
    }
    /// The digest in hex; empty when it cannot be made.
    std::string Hex() {
        BYTE digest[32];
        if (!Finish(digest)) return "";
        std::string hex;
        for (BYTE b : digest) hex += HexText(b, 2, false);
        return hex;
    }

private:
    // Declared in this order, the hash goes before its provider.
    CryptProviderReleaser provider_;
    CryptHashDestroyer hash_;
};

/// SHA-256 in hex of `text`; empty when it cannot be made.
std::string TextDigest(const std::string& text) {
    Sha256 hash;
    return hash.Add(text.data(), text.size()) ? hash.Hex() : "";
}

/// An archive's digest by parts (ArchiveDigest): the file, and each part's
/// digest as the threads make them.
struct PartHashing {
    static constexpr std::uint64_t kPart = 4u << 20;
    HANDLE file = nullptr;
    std::uint64_t size = 0;
    LONG parts = 0;
    volatile LONG next = 0, failed = 0;
    std::vector<BYTE> digests;  ///< 32 bytes per part, in order
};

DWORD WINAPI HashParts(void* context) {
    auto& work = *static_cast<PartHashing*>(context);
    std::vector<BYTE> buffer(1u << 20);
    for (LONG part; (part = InterlockedIncrement(&work.next) - 1) < work.parts && !work.failed;) {
        Sha256 hash;
        const std::uint64_t from = part * PartHashing::kPart;
        const std::uint64_t to = from + PartHashing::kPart < work.size ? from + PartHashing::kPart : work.size;
        bool read = true;
        for (std::uint64_t at = from; at < to && read;) {
            // At an offset of its own: the threads share the handle.
            OVERLAPPED where = {};
            where.Offset = static_cast<DWORD>(at);
            where.OffsetHigh = static_cast<DWORD>(at >> 32);
            const DWORD want = static_cast<DWORD>(to - at < buffer.size() ? to - at : buffer.size());
            DWORD got = 0;
            read =
                ReadFile(work.file, buffer.data(), want, &got, &where) && got == want && hash.Add(buffer.data(), got);
            at += got;
        }
        BYTE(&digest)[32] = *reinterpret_cast<BYTE(*)[32]>(&work.digests[static_cast<std::size_t>(part) * 32]);
        if (!read || !hash.Finish(digest)) InterlockedExchange(&work.failed, 1);
    }
    return 0;
}

/// The digest an archive is kept under: SHA-256 in hex of the SHA-256
/// digests of its 4 MB parts in order. The parts are hashed on up to four
/// threads at once: an elevated start reads its whole archive before the
/// runtime may map it, and that read is most of what such a start adds.
/// Empty when it cannot be made.
std::string ArchiveDigest(HANDLE file) {
    PartHashing work;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return "";
    work.file = file;
    work.size = static_cast<std::uint64_t>(size.QuadPart);
    work.parts = static_cast<LONG>((work.size + PartHashing::kPart - 1) / PartHashing::kPart);
    work.digests.resize(static_cast<std::size_t>(work.parts) * 32);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    LONG helpers = static_cast<LONG>(system.dwNumberOfProcessors < 4 ? system.dwNumberOfProcessors : 4) - 1;
    if (helpers > work.parts - 1) helpers = work.parts - 1;
    std::vector<HANDLE> threads;
    for (LONG i = 0; i < helpers; ++i)
        if (HANDLE thread = CreateThread(nullptr, 0, HashParts, &work, 0, nullptr)) threads.push_back(thread);
    HashParts(&work);
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    Sha256 whole;
    return !work.failed && whole.Add(work.digests.data(), work.digests.size()) ? whole.Hex() : "";
}

/// The value name a file's digest is kept under: its path in small letters.
std::string DigestValueName(const std::string& path) {
    std::string name = path;
    CharLowerBuffA(&name[0], static_cast<DWORD>(name.size()));
    return name;
}

/// The digest kept for the file at `path`; empty when there is none.
std::string KeptDigest(const std::string& path) {
    char kept[80] = {};
    DWORD size = sizeof kept - 1, type = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kElevatedDigestsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "";
    const RegKeyCloser key_closer(key);
    if (RegQueryValueExA(key, DigestValueName(path).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(kept), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return "";
    return kept;
}

void KeepDigest(const std::string& path, const std::string& digest) {
    HKEY key = nullptr;
    if (digest.empty() || RegCreateKeyExA(HKEY_LOCAL_MACHINE, kElevatedDigestsKey, 0, nullptr, 0, KEY_SET_VALUE,
                                          nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const RegKeyCloser key_closer(key);
    RegSetValueExA(key, DigestValueName(path).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(digest.c_str()),
                   static_cast<DWORD>(digest.size() + 1));
}

/// Writes that text (false for an empty one); an elevated run keeps its
/// digest, taken from the text itself.
bool WriteOptionsFile(const std::string& path, const std::string& text) {
    if (text.empty()) return false;
    FileCloser file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    const bool wrote = file && WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                       written == text.size();
    if (wrote && ChecksDigests(Place)) KeepDigest(path, TextDigest(text));
    return wrote;
}

/// True when the class path among `options` names a folder: the JVM makes
/// no AOT cache with one, and a recording start would end with an error.
bool ClassPathHasFolder(const std::vector<JavaVMOption>& options) {
    static const char kClassPath[] = "-Djava.class.path=";
    for (const JavaVMOption& option : options) {
        if (option.extraInfo != nullptr || std::strncmp(option.optionString, kClassPath, sizeof kClassPath - 1) != 0)
            continue;
        const std::string entries = option.optionString + sizeof kClassPath - 1;
        for (std::size_t start = 0; start < entries.size();) {
            std::size_t end = entries.find(';', start);
            if (end == std::string::npos) end = entries.size();
            const DWORD attributes = GetFileAttributesA(entries.substr(start, end - start).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
            start = end + 1;
        }
    }
    return false;
}

/// The archive an elevated run offers, held against change while the JVM
/// may map it; let go only to delete one the JVM refused.
FileCloser HeldArchive;

/// For an elevated run: true, with the archive at `archive` held, when its
/// digest is the one an elevated helper kept.
bool HoldKeptArchive(const std::string& archive, FileCloser* held) {
    FileCloser file(OpenUnchangeable(archive.c_str()));
    const std::string kept = KeptDigest(archive);
    if (!file || kept.empty() || ArchiveDigest(file.get()) != kept) return false;
    *held = std::move(file);
    return true;
}

/// The check BeginSharingCheck started: the archive's path, its thread, and
/// what it found (read once the thread has ended).
struct EarlyCheck {
    std::string archive;
    HANDLE thread = nullptr;
    FileCloser held;
    bool kept = false;
};
// Never freed: a start that fails before the check is taken ends while its
// thread may still be at work.
EarlyCheck& Early = *new EarlyCheck();

DWORD WINAPI EarlyCheckThread(void*) {
    Early.kept = HoldKeptArchive(Early.archive, &Early.held);
    return 0;
}

/// Waits for the early check, if one was started.
void EndEarlyCheck() {
    if (Early.thread == nullptr) return;
    WaitForSingleObject(Early.thread, INFINITE);
    CloseHandle(Early.thread);
    Early.thread = nullptr;
}

/// HoldKeptArchive of `archive` into HeldArchive, taking the early check's
/// result when it checked the same file.
bool HoldCheckedArchive(const std::string& archive) {
    if (!Early.archive.empty() && Early.archive == archive) {
        HeldArchive = std::move(Early.held);
        return Early.kept;
    }
    return HoldKeptArchive(archive, &HeldArchive);
}

/// The path of the sharing files of `jvm`'s runtime in `folder`, up to
/// their suffix (the folder and the stem); empty when the runtime cannot
/// be read.
std::string SharingBase(const std::string& folder, const char* jvm_dll) {
    char full[kPathBytes];
    WIN32_FILE_ATTRIBUTE_DATA runtime;
    const DWORD length = GetFullPathNameA(jvm_dll, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full || !GetFileAttributesExA(full, GetFileExInfoStandard, &runtime)) return "";
    const auto wide = [](DWORD high, DWORD low) { return static_cast<std::uint64_t>(high) << 32 | low; };
    return folder + "\\" +
           SharingStem(full, wide(runtime.nFileSizeHigh, runtime.nFileSizeLow),
                       wide(runtime.ftLastWriteTime.dwHighDateTime, runtime.ftLastWriteTime.dwLowDateTime));
}

/// Reads java.vm.info, which names "sharing" when the JVM mapped an archive.
bool JvmIsSharing(JNIEnv* env) {
    jclass system = env->FindClass("java/lang/System");
    jmethodID get = system != nullptr
                        ? env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;")
                        : nullptr;
    jstring name = get != nullptr ? env->NewStringUTF("java.vm.info") : nullptr;
    jstring value = name != nullptr ? static_cast<jstring>(env->CallStaticObjectMethod(system, get, name)) : nullptr;
    bool sharing = false;
    if (value != nullptr) {
        if (const char* text = env->GetStringUTFChars(value, nullptr)) {
            sharing = std::strstr(text, "sharing") != nullptr;
            env->ReleaseStringUTFChars(value, text);
        }
    }
    if (env->ExceptionCheck()) env->ExceptionClear();
    for (jobject local : {static_cast<jobject>(system), static_cast<jobject>(name), static_cast<jobject>(value)})
        if (local != nullptr) env->DeleteLocalRef(local);
    return sharing;
}

}  // namespace

/// The feature release of the runtime whose jvm.dll is at `jvm_path`, from
/// its release file; 0 when it has none.
int RuntimeRelease(const char* jvm_path) {
    char bin[kPathBytes];
    if (!RuntimeBinFolder(jvm_path, bin)) return 0;
    std::string home(bin);
    home.resize(home.rfind('\\') == std::string::npos ? 0 : home.rfind('\\'));
    const std::vector<int> numbers = JavaVersionNumbers(ReleaseFileVersion(ReadSmallFile(home + "\\release")).c_str());
    return numbers.empty() ? 0 : numbers.front();
}

void BeginSharingCheck(const LauncherConfig& config, const ResolvedJvm& jvm) {
    if (jvm.archive_folder.empty() || MachineFilesReadOnly || Win9xPlatform || !config.ClassDataSharing ||
        jvm.release < kSharingMinRelease || !ChecksDigests(jvm.archive_place))
        return;
    const std::string base = SharingBase(jvm.archive_folder, jvm.dll.c_str());
    if (base.empty() || !Exists(base, ".jsa")) return;
    Early.archive = Named(base, ".jsa");
    Early.thread = CreateThread(nullptr, 0, EarlyCheckThread, nullptr, 0, nullptr);
}

void AddSharingOptions(const LauncherConfig& config, const ResolvedJvm& jvm, std::vector<JavaVMOption>* options) {
    // Whatever is decided below, the early check has ended; its hold goes
    // unless the archive it checked is offered.
    EndEarlyCheck();
    const ScopeExit early_hold_ends([] { Early.held.reset(); });
    // Only with a folder of the application's own, which it may write.
    if (jvm.archive_folder.empty() || MachineFilesReadOnly || Win9xPlatform) return;
    Folder = jvm.archive_folder;
    Place = jvm.archive_place;
    const char* jvm_dll = jvm.dll.c_str();
    if (!config.ClassDataSharing) {
        RemoveSharingFiles(SharingFiles(Folder));
        return;
    }
    bool logged = false;
    for (const JavaVMOption& option : *options) {
        if (option.extraInfo != nullptr) continue;
        if (OptionChoosesSharing(option.optionString)) return;
        logged = logged || OptionLogsSharing(option.optionString);
    }
    if (jvm.release < kSharingMinRelease) return;
    // The AOT cache takes jar files only: with a folder on the class path
    // the start goes on without it.
    if (jvm.release >= kAotMinRelease && ClassPathHasFolder(*options)) return;
    // A path the code page cannot hold has lost characters: the JVM would
    // look elsewhere.
    if (Folder.find('?') != std::string::npos) return;
    Base = SharingBase(Folder, jvm_dll);
    if (Base.empty() || !PathFits(Named(Base, ".classlist.tmp", 4000000000u).c_str()) || Exists(Base, ".failed"))
        return;
    RunOptions = OptionsText(jvm_dll, *options);
    if (RunOptions.empty()) return;
    // An elevated run maps only an archive it can tell an elevated helper
    // made; any other is made again.
    if (Exists(Base, ".jsa") && ChecksDigests(Place) && !HoldCheckedArchive(Named(Base, ".jsa")))
        DeleteSharingFile(Named(Base, ".jsa"));
    const bool aot = jvm.release >= kAotMinRelease;
    if (Exists(Base, ".jsa")) {
        Step = SharingStep::Map;
        Added = (aot ? "-XX:AOTCache=" : "-XX:SharedArchiveFile=") + Named(Base, ".jsa");
        if (!aot) options->push_back({const_cast<char*>("-Xshare:auto"), nullptr});
    } else {
        if (!WriteOptionsFile(Named(Base, ".options"), RunOptions)) return;
        Step = SharingStep::Record;
        // A class list on every release: the AOT cache is made from one as
        // well. -XX:AOTMode=record would write a whole configuration as the
        // application ends, which makes that end slower by half a start.
        Added = "-XX:DumpLoadedClassList=" + Named(Base, ".classlist.tmp", GetCurrentProcessId());
    }
    options->push_back({&Added[0], nullptr});
    // The JVM tells of sharing on standard output: not the application's.
    if (!logged) {
        options->push_back({const_cast<char*>("-Xlog:cds*=off"), nullptr});
        if (jvm.release >= kAotLogTagRelease) options->push_back({const_cast<char*>("-Xlog:aot*=off"), nullptr});
    }
}

void CheckSharingMapped(JNIEnv* env) {
    if (Step != SharingStep::Map) return;
    const std::string refused = Named(Base, ".refused");
    if (JvmIsSharing(env)) {
        if (FileExists(refused)) DeleteSharingFile(refused);
        return;
    }
    // Refused (damaged, or made for other settings): made again from the
    // class list once this run ends. A fresh archive refused as well is
    // one this runtime never maps here: no more attempts.
    HeldArchive.reset();
    DeleteSharingFile(Named(Base, ".jsa"));
    Mark(FileExists(refused) ? Named(Base, ".failed") : refused);
    MakeAgain = !Exists(Base, ".failed") && WriteOptionsFile(Named(Base, ".options"), RunOptions);
}

bool StartSharingChild(bool remove_archives) {
    if ((Step != SharingStep::Record && !MakeAgain) || ChildStarted.exchange(true)) return false;
    const std::string stem = Base.substr(Folder.size() + 1);
    return StartHelper(std::string(kSharingSwitch) + " " + std::to_string(GetCurrentProcessId()) + " " +
                           PlaceWord(Place) + " " + stem + " " + (remove_archives ? kRemoveWord : kKeepWord),
                       false) == 0;
}

int MakeSharingArchive(std::uint32_t parent_id, const char* place_word, const char* stem, const char* then) {
    ExtractionPlace place;
    if (!PlaceFromWord(place_word, &place)) return 1;
    const int code = MakeArchiveInFolder(parent_id, place, stem);
    // The archives are removed only now: the archive is made from them.
    if (std::strcmp(then, kRemoveWord) == 0) RemoveExtractedArchives(parent_id, place);
    return code;
}

namespace {

/// The application's own extraction folder of `place` (never one a command
/// line names), held shared as every launcher holds it and tested private,
/// for the sharing files named `stem`, with `contents` its container. False
/// when any of that fails.
bool HoldOwnFolder(ExtractionPlace place, const char* stem, std::string* folder, FileCloser* held,
                   ContainerContents* contents) {
    if (!IsSharingFileName(std::string(stem) + ".jsa") || !OwnExtractionFolder(place, contents, folder)) return false;
    held->reset(HoldFolder(folder->c_str(), false));
    return *held && TestHeldFolder(held->get(), folder->c_str()) == FolderTrust::Private;
}

/// The sharing files of the application's other builds: folders beside
/// `folder` named as it is but for their digest ("<MainClass>.<16 hex>"),
/// private to this user, that hold `owner` (this executable's mark). A
/// folder left empty goes too.
void RemoveOtherBuildsSharing(const char* folder, const std::string& owner) {
    const std::string path(folder);
    const std::size_t cut = path.rfind('\\');
    if (cut == std::string::npos) return;
    const std::string parent = path.substr(0, cut + 1), name = path.substr(cut + 1);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((parent + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string other = found.cFileName;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsOtherBuildFolderName(name, other)) continue;
        const std::string old = parent + other;
        if (!FileExists(old + "\\" + owner)) continue;  // another application's
        // Listed first: the folder held alone can no longer be listed.
        const std::vector<std::string> files = SharingFiles(old);
        // Held alone: a launch of that build still running keeps it.
        FileCloser held(HoldFolder(old.c_str(), true));
        if (!held || TestHeldFolder(held.get(), old.c_str()) != FolderTrust::Private) continue;
        RemoveSharingFiles(files);
        held.reset();
        RemoveDirectoryA(old.c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

int MakeArchiveInFolder(std::uint32_t parent_id, ExtractionPlace place, const char* stem) {
    {
        // The class list is complete once the parent has ended.
        HandleCloser parent(OpenProcess(SYNCHRONIZE, FALSE, parent_id));
        if (parent) WaitForSingleObject(parent.get(), 60000);
    }
    std::string owned;
    FileCloser held;
    ContainerContents contents;
    if (!HoldOwnFolder(place, stem, &owned, &held, &contents)) return 1;
    const char* folder = owned.c_str();
    const std::string base = owned + "\\" + stem;
    const std::string executable = ExecutablePath();
    if (executable.empty()) return 1;
    const std::string owner = SharingOwnerName(executable);
    Mark(owned + "\\" + owner);
    // Held while the dump's JVM has the folder's jars open: a start that
    // must replace one of them waits for it.
    OwnerOnlySecurity security;
    if (!security.Init(OwnerOnlySecurity::Use::Pipe)) return 1;
    const HandleCloser busy(CreateMutexA(security.attributes(), TRUE, FolderHelperMutexName(owned).c_str()));
    const std::string recorded = Named(base, ".classlist.tmp", parent_id), list = Named(base, ".classlist");
    const std::string archive = Named(base, ".jsa"), made = Named(base, ".jsa.tmp", GetCurrentProcessId());
    if (FileExists(recorded)) MoveFileExA(recorded.c_str(), list.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (FileExists(archive) || !FileExists(list) || !Exists(base, ".options")) return 0;
    const DWORD code = StartHelper(std::string(kSharingDumpSwitch) + " " + PlaceWord(place) + " " + stem + " " +
                                       std::to_string(GetCurrentProcessId()),
                                   true);
    WIN32_FILE_ATTRIBUTE_DATA data;
    const bool complete =
        code == 0 && GetFileAttributesExA(made.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeLow != 0;
    // Into place in one step, so no start ever maps half an archive; when
    // another copy got there first (and a start maps it), ours goes. For
    // elevated runs its digest is kept, taken while nobody may change it.
    FileCloser digested;
    if (complete && ChecksDigests(place)) {
        digested.reset(CreateFileA(made.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (digested) KeepDigest(archive, ArchiveDigest(digested.get()));
    }
    if (!complete || !MoveFileExA(made.c_str(), archive.c_str(), MOVEFILE_REPLACE_EXISTING)) DeleteSharingFile(made);
    digested.reset();
    if (complete) {
        // Lists of runs that ended without a helper (ended from outside),
        // and unfinished archives; those still being written stay.
        std::vector<std::string> unfinished;
        for (const std::string& path : SharingFiles(folder))
            if (path.size() > 4 && path.compare(path.size() - 4, 4, ".tmp") == 0) unfinished.push_back(path);
        RemoveSharingFiles(unfinished);
        RemoveOtherBuildsSharing(folder, owner);
    } else {
        // Not again until the runtime or the application changes.
        Mark(Named(base, ".failed"));
    }
    return 0;
}

}  // namespace

int DumpSharingArchive(const char* place_word, const char* stem, std::uint32_t maker_id) {
    // Started by the helper above, but checked as if by anyone: only this
    // application's own private folder, and only the runtime this
    // application's own search finds now.
    ExtractionPlace place;
    std::string folder;
    FileCloser held;
    ContainerContents contents;
    if (!PlaceFromWord(place_word, &place) || !HoldOwnFolder(place, stem, &folder, &held, &contents)) return 1;
    const std::string base = folder + "\\" + stem;
    // Read once: what is checked is what is used.
    const std::string written = ReadSmallFile(Named(base, ".options"));
    const std::string kept = ChecksDigests(place) ? KeptDigest(Named(base, ".options")) : std::string();
    if (ChecksDigests(place) &&
        (kept.empty() || kept != TextDigest(written) || !HoldArchivesAsCarried(folder, contents)))
        return 1;
    std::vector<std::string> lines = Lines(written);
    if (lines.empty()) return 1;
    // The application's own configuration, for its own search; a helper
    // keeps the low priority it was started with.
    const LauncherConfig& config = LoadConfiguration();
    SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);
    if (!IsLauncherRuntime(config, lines[0].c_str(), place)) return 1;
    char bin[kPathBytes];
    HMODULE jvm = LoadRuntimeLibrary(lines[0].c_str(), RuntimeBinFolder(lines[0].c_str(), bin) ? bin : nullptr);
    const auto create = ExportOf<CreateJavaVmFn>(jvm, "JNI_CreateJavaVM");
    if (create == nullptr) return 1;
    const int release = RuntimeRelease(lines[0].c_str());
    lines.erase(lines.begin());
    lines.push_back("-Xshare:dump");
    // The AOT cache: the classes of the list loaded and linked ahead of
    // time, which the runtime takes as it takes one made with
    // -XX:AOTMode=create.
    if (release >= kAotMinRelease) lines.push_back("-XX:+AOTClassLinking");
    lines.push_back("-XX:SharedClassListFile=" + Named(base, ".classlist"));
    lines.push_back("-XX:SharedArchiveFile=" + Named(base, ".jsa.tmp", maker_id));
    std::vector<JavaVMOption> options;
    for (std::string& line : lines) options.push_back({&line[0], nullptr});
    JavaVMInitArgs arguments;
    arguments.version = JNI_VERSION_1_2;
    arguments.nOptions = static_cast<jint>(options.size());
    arguments.options = options.data();
    arguments.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    // The runtime ends the process once it has written the archive; should
    // it return instead, the archive is there as well.
    if (create(&vm, reinterpret_cast<void**>(&env), &arguments) != 0) return 1;
    vm->DestroyJavaVM();
    return 0;
}

}  // namespace veltrix
