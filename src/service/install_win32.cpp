#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/runtime.h"
#include "config/config.h"
#include "service/dependencies.h"
#include "service/service.h"
#include "service/settings.h"
#include "report/format.h"
#include "report/report.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/security.h"

namespace veltrix {

namespace {

const char kUntrustedFolder[] = "The service %s is not installed: other users could change what it runs.";
const char kEventLogPrefix[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
const char kServicePrefix[] = "SYSTEM\\CurrentControlSet\\Services\\";
/// Key paths hold a prefix and a service name of up to 256 characters.
constexpr std::size_t kKeyPathLimit = sizeof kEventLogPrefix - 1 + 256;
/// The binary path holds a quoted 260-character path, a blank and the switch.
constexpr std::size_t kBinaryPathLimit = 2 + 260 + 1 + 1024;

/// 0, or -1 with the registry's own error as the last error.
int RegCreateKeyPath(HKEY root, const char* path) {
    HKEY key = nullptr;
    const LONG created =
        RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const RegKeyCloser closer(key);
    if (created != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(created));
        return -1;
    }
    return 0;
}

int RegWriteValue(HKEY root, const char* path, const char* name, DWORD type, const BYTE* data, DWORD size) {
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExA(root, path, 0, KEY_WRITE, &key);
    if (opened != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(opened));
        return -1;
    }
    RegKeyCloser closer(key);
    const LONG written = RegSetValueExA(key, name, 0, type, data, size);
    if (written != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(written));
        return 1;
    }
    return 0;
}

int RegWriteExpandString(HKEY root, const char* path, const char* name, const char* text) {
    return RegWriteValue(root, path, name, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text),
                         static_cast<DWORD>(lstrlenA(text) + 1));
}

int RegWriteDword(HKEY root, const char* path, const char* name, DWORD value) {
    return RegWriteValue(root, path, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

/// 1 installed, 0 not installed, -1 cannot tell.
int QueryServiceInstalled(const char* name) {
    ServiceHandleCloser manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager) return -1;
    ServiceHandleCloser service(OpenServiceA(manager.get(), name, SERVICE_QUERY_CONFIG));
    if (service) return 1;
    return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : -1;
}

/// Lets this process reboot the machine: the service manager takes a reboot
/// recovery action only from a caller that holds SeShutdownPrivilege enabled.
bool EnableShutdownPrivilege() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return false;
    const HandleCloser token(raw);
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) return false;
    if (!AdjustTokenPrivileges(raw, FALSE, &privileges, 0, nullptr, nullptr)) return false;
    return GetLastError() == ERROR_SUCCESS;  // ERROR_NOT_ALL_ASSIGNED: the privilege is not held
}

/// The settings CreateService does not take, each through
/// ChangeServiceConfig2W (none holds a string; the -A form converts only the
/// levels it knows, and says ERROR_INVALID_PARAMETER for the rest). A
/// setting the system does not know (ERROR_INVALID_LEVEL) is named in
/// `unapplied` and skipped; any other failure is one: false with the last
/// error set.
bool ConfigureService(const LauncherConfig& config, SC_HANDLE service, StartType start, const RecoveryPlan& recovery,
                      std::string* unapplied) {
    const auto apply = [&](DWORD level, void* info, const char* words) {
        if (ChangeServiceConfig2W(service, level, info)) return true;
        if (GetLastError() != ERROR_INVALID_LEVEL) return false;
        *unapplied += std::string(unapplied->empty() ? "" : ", ") + words;
        return true;
    };
    if (start == StartType::Delayed) {
        SERVICE_DELAYED_AUTO_START_INFO delayed = {TRUE};
        if (!apply(SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed, "delayed start")) return false;
    }
    if (!recovery.actions.empty()) {
        if (recovery.reboots() && !EnableShutdownPrivilege()) return false;
        std::vector<SC_ACTION> actions;
        for (const RecoveryAction& action : recovery.actions)
            actions.push_back({static_cast<SC_ACTION_TYPE>(action.type), action.delay_ms});
        SERVICE_FAILURE_ACTIONSW failure = {};
        failure.dwResetPeriod = recovery.reset_seconds;
        failure.cActions = static_cast<DWORD>(actions.size());
        failure.lpsaActions = actions.data();
        if (!apply(SERVICE_CONFIG_FAILURE_ACTIONS, &failure, "recovery actions")) return false;
        // Without the flag only a crash counts: an exit with an error code
        // (ERROR_SERVICE_SPECIFIC_ERROR) must fire the actions too.
        SERVICE_FAILURE_ACTIONS_FLAG flag = {TRUE};
        if (!apply(SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag, "recovery on an exit with an error code")) return false;
    }
    // At shutdown Windows waits for the application as long as a stop may take.
    SERVICE_PRESHUTDOWN_INFO preshutdown = {StopWaitHintMs(config.ServiceStopSeconds)};
    return apply(SERVICE_CONFIG_PRESHUTDOWN_INFO, &preshutdown, "the wait at shutdown");
}

/// The SID of the account the service runs as, in `sid`: a well-known one,
/// the virtual account's (S-1-5-80 and the SHA-1 of the service's name in
/// capitals, in UTF-16, as Windows derives it, so it is known before the
/// service exists), or a managed account's as the domain gives it. Empty
/// for LocalSystem, which needs no grant. False with the last error set.
bool AccountSid(const ServiceAccount& account, const char* service_name, std::vector<unsigned char>* sid) {
    sid->clear();
    if (account.kind == ServiceAccount::LocalSystem) return true;
    if (account.kind == ServiceAccount::LocalService || account.kind == ServiceAccount::NetworkService) {
        DWORD size = SECURITY_MAX_SID_SIZE;
        sid->resize(size);
        return CreateWellKnownSid(
                   account.kind == ServiceAccount::LocalService ? WinLocalServiceSid : WinNetworkServiceSid, nullptr,
                   sid->data(), &size) != FALSE;
    }
    if (account.kind == ServiceAccount::Managed) {
        DWORD size = SECURITY_MAX_SID_SIZE, domain_size = 256;
        char domain[256];
        SID_NAME_USE use;
        sid->resize(size);
        return LookupAccountNameA(nullptr, account.name.c_str(), sid->data(), &size, domain, &domain_size, &use) !=
               FALSE;
    }
    const int units = MultiByteToWideChar(CP_ACP, 0, service_name, -1, nullptr, 0);
    if (units <= 1) return false;
    std::vector<wchar_t> upper(static_cast<std::size_t>(units));
    MultiByteToWideChar(CP_ACP, 0, service_name, -1, upper.data(), units);
    CharUpperBuffW(upper.data(), static_cast<DWORD>(units - 1));
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return false;
    const ScopeExit release_provider([provider] { CryptReleaseContext(provider, 0); });
    HCRYPTHASH hash = 0;
    if (!CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash)) return false;
    const ScopeExit destroy_hash([hash] { CryptDestroyHash(hash); });
    BYTE digest[20];
    DWORD digest_size = sizeof digest;
    if (!CryptHashData(hash, reinterpret_cast<const BYTE*>(upper.data()), static_cast<DWORD>(units - 1) * 2, 0) ||
        !CryptGetHashParam(hash, HP_HASHVAL, digest, &digest_size, 0) || digest_size != sizeof digest)
        return false;
    DWORD parts[5];
    for (int i = 0; i < 5; ++i)
        parts[i] = digest[4 * i] | digest[4 * i + 1] << 8 | digest[4 * i + 2] << 16 |
                   static_cast<DWORD>(digest[4 * i + 3]) << 24;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID made = nullptr;
    if (!AllocateAndInitializeSid(&nt, 6, SECURITY_SERVICE_ID_BASE_RID, parts[0], parts[1], parts[2], parts[3],
                                  parts[4], 0, 0, &made))
        return false;
    sid->assign(static_cast<unsigned char*>(made), static_cast<unsigned char*>(made) + GetLengthSid(made));
    FreeSid(made);
    return true;
}

/// A service under another account than LocalSystem may only read the
/// machine's folders, so -install, run by an administrator, extracts its
/// archives and unpacks its runtime there now, and lets `reader` read them
/// and test the folders on the way to them. False after a report.
bool InstallServiceFiles(const LauncherConfig& config, const char* name, PSID reader) {
    Extraction archives;
    if (!ExtractArchives(config, ExtractionPlace::Machine, &archives)) return false;
    std::vector<std::pair<std::string, bool>> grants;  // (folder, its contents too)
    if (!archives.folder.empty()) {
        grants.push_back({archives.folder.substr(0, archives.folder.rfind('\\')), false});
        grants.push_back({archives.folder, true});
    }
    std::string runtime, why;
    const RuntimeOutcome outcome =
        PrepareEmbeddedRuntime(ExtractionPlace::Machine, config.AppId, nullptr, &runtime, &why);
    if (outcome == RuntimeOutcome::Failed) {
        ShowErrorBecause("The service %s is not installed.", name, why.c_str());
        return false;
    }
    if (outcome == RuntimeOutcome::Ready) {
        const std::string cache = runtime.substr(0, runtime.rfind('\\'));
        grants.push_back({cache.substr(0, cache.rfind('\\')), false});
        grants.push_back({cache, false});
        grants.push_back({runtime, true});
    }
    for (const auto& grant : grants) {
        if (!GrantFolderReader(grant.first.c_str(), reader, grant.second)) {
            ShowErrorWithReason(config.MsgFileAccess, grant.first.c_str());
            return false;
        }
    }
    return true;
}

/// Removes what a failed installation made: the service and its event source.
void RollBack(SC_HANDLE service, const std::string& event_key) {
    const DWORD error = GetLastError();
    DeleteService(service);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, event_key.c_str());
    SetLastError(error);
}

/// The service's settings as -install applies them.
struct InstallSettings {
    StartType start_type = StartType::Default;
    ServiceAccount account;
    RecoveryPlan recovery;
    std::vector<unsigned char> reader;  ///< the account's SID when it only reads (not LocalSystem)
};

/// The packer checked these; a launcher changed since is refused here.
/// Empty when fine, else the problem in words.
std::string ReadInstallSettings(const LauncherConfig& config, const char* name, InstallSettings* settings) {
    Parsed<ServiceAccount> account = ParseServiceAccount(config.ServiceAccount, name);
    const Parsed<StartType> configured = ParseStartType(config.ServiceStartType);
    const Parsed<FinalAction> final_action = ParseFinalAction(config.ServiceFailureAction);
    settings->account = std::move(account.value);
    std::string problem = account.problem;
    if (!configured.ok() || !final_action.ok())
        problem = "ServiceStartType or ServiceFailureAction holds an unknown word";
    if (problem.empty() && !AccountSid(settings->account, name, &settings->reader))
        problem = "the SID of " + AccountWords(settings->account) + " is unknown: " + SystemErrorText(GetLastError());
    settings->start_type = EffectiveStartType(configured.value, config.ServiceManualStart);
    settings->recovery = BuildRecoveryPlan(config.ServiceRestartSeconds, config.ServiceRestartCount,
                                           config.ServiceResetSeconds, final_action.value);
    return problem;
}

int InstallService(const LauncherConfig& config, const char* name, std::string* unapplied) {
    ServiceHandleCloser manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager) {
        ShowLastError();
        return -1;
    }
    const std::vector<char> dependencies = BuildDependencyList(config.ServiceDependencies);
    char executable[kPathBytes];
    const DWORD length = GetModuleFileNameA(nullptr, executable, kPathBytes);
    if (length == 0 || length >= kPathBytes - 1) {
        if (length != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
        ShowLastError();
        return -1;
    }
    // The service runs this file, and what lies beside it, as SYSTEM: nobody
    // but the administrators may be able to change them.
    UntrustedPart failed;
    if (!TestBesideExecutable(executable, false, &failed)) {
        ShowErrorBecause(kUntrustedFolder, name, UntrustedText(failed).c_str());
        return -1;
    }
    if (!PrepareServiceFolder() || !PrepareServiceRuntimeFolder()) return -1;
    std::string binary_path;
    if (!BuildServiceBinaryPath(executable, config.ServiceModeSwitch, kBinaryPathLimit, &binary_path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        ShowLastError();
        return -1;
    }
    InstallSettings settings;
    const std::string problem = ReadInstallSettings(config, name, &settings);
    if (!problem.empty()) {
        ShowErrorBecause("The service %s is not installed.", name, problem.c_str());
        return -1;
    }
    const ServiceAccount& account = settings.account;
    const DWORD type = config.ServiceInteractive ? 0x110 : SERVICE_WIN32_OWN_PROCESS;
    const DWORD start = settings.start_type == StartType::Manual ? SERVICE_DEMAND_START : SERVICE_AUTO_START;
    // No password: every account the packer lets through is one Windows
    // manages itself (or LocalSystem, with no account name at all).
    ServiceHandleCloser service(CreateServiceA(manager.get(), name, name, SERVICE_ALL_ACCESS, type, start,
                                               SERVICE_ERROR_NORMAL, binary_path.c_str(), nullptr, nullptr,
                                               dependencies.empty() ? nullptr : dependencies.data(),
                                               account.name.empty() ? nullptr : account.name.c_str(), nullptr));
    if (!service) {
        ShowLastError();
        return -1;
    }
    const std::string event_key = std::string(kEventLogPrefix) + name;
    if (RegCreateKeyPath(HKEY_LOCAL_MACHINE, event_key.c_str()) != 0 ||
        RegWriteExpandString(HKEY_LOCAL_MACHINE, event_key.c_str(), "EventMessageFile", executable) != 0 ||
        RegWriteDword(HKEY_LOCAL_MACHINE, event_key.c_str(), "TypesSupported", 7) != 0 ||
        !ConfigureService(config, service.get(), settings.start_type, settings.recovery, unapplied)) {
        // Half an install is none: a service whose reports go nowhere, or
        // that lacks recovery it was packed with, is removed again.
        RollBack(service.get(), event_key);
        ShowLastError();
        return -1;
    }
    if (!settings.reader.empty() && !InstallServiceFiles(config, name, settings.reader.data())) {
        RollBack(service.get(), event_key);
        return -1;
    }
    if (config.ServiceDescription[0] == '\0') return 0;
    const std::string service_key = std::string(kServicePrefix) + name;
    if (RegWriteExpandString(HKEY_LOCAL_MACHINE, service_key.c_str(), "Description", config.ServiceDescription) != 0) {
        RollBack(service.get(), event_key);
        ShowLastError();
        return -1;
    }
    return 0;
}

int UninstallService(const char* name) {
    ServiceHandleCloser manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        ShowLastError();
        return -1;
    }
    ServiceHandleCloser service(OpenServiceA(manager.get(), name, DELETE));
    if (!service || !DeleteService(service.get())) {
        ShowLastError();
        return -1;
    }
    // The event source goes with the service: left behind, it would name an
    // executable that may be moved or deleted.
    const std::string event_key = std::string(kEventLogPrefix) + name;
    const LONG deleted = RegDeleteKeyA(HKEY_LOCAL_MACHINE, event_key.c_str());
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
        SetLastError(static_cast<DWORD>(deleted));
        ShowLastError();
        return -1;
    }
    return 0;
}

}  // namespace

bool CheckServiceName(const char* name) {
    if (IsUsableServiceName(name) && lstrlenA(name) <= kServiceNameUnits) return true;
    ShowError("Invalid service name (it must not hold '\\' or '/', nor exceed 256 characters): %s", name);
    return false;
}

bool IsServiceModeRun(const LauncherConfig& config, int count, char** arguments) {
    return config.ServiceName[0] != '\0' && count == 2 && std::strcmp(arguments[1], config.ServiceModeSwitch) == 0;
}

bool DispatchServiceSwitch(const LauncherConfig& config, int count, char** arguments, int* exit_code) {
    *exit_code = 0;
    if (count != 2) return false;
    const char* word = arguments[1];
    const char* name = config.ServiceName;
    if (std::strcmp(word, config.InstallSwitch) == 0) {
        *exit_code = -1;
        if (!CheckServiceName(name)) return true;
        const int installed = QueryServiceInstalled(name);
        if (installed == 1) {
            ShowError(config.MsgServiceExists, name);
        } else if (installed == -1) {
            ShowLastError();  // no right to ask the service manager, most often
        } else {
            std::string unapplied;
            if (InstallService(config, name, &unapplied) == 0) {
                // Installed all the same: what this system does not know is named.
                std::string text = FormatMessageText(config.MsgServiceInstalled, name, kReportLimit);
                if (!unapplied.empty())
                    text +=
                        "\n\nNot applied, since this system's service manager does not take them: " + unapplied + ".";
                DeliverMessage(MessageKind::Information, text.c_str());
                *exit_code = 0;
            }
        }
        return true;
    }
    if (std::strcmp(word, config.UninstallSwitch) == 0) {
        *exit_code = -1;
        if (!CheckServiceName(name)) return true;
        if (UninstallService(name) == 0) {
            ShowInfo(config.MsgServiceUninstalled, name);
            *exit_code = 0;
        }
        return true;
    }
    if (IsServiceModeRun(config, count, arguments)) {
        StartServiceDispatcher();
        return true;
    }
    return DispatchControlSwitch(config, word, exit_code);
}

}  // namespace veltrix
