// Move-only owners of Win32 handles, one per handle kind, each named after
// what its destructor does. Cleanup keeps the thread's last-error code, so a
// caller can still report the failure that made it leave the scope.
#pragma once

#ifdef UNICODE
#error "Veltrix calls the ANSI functions explicitly; build without UNICODE"
#endif

#include <windows.h>
#include <wincrypt.h>

#include <utility>

namespace veltrix {

/// Traits name the handle type, its empty value and how to close it.
template <typename Traits>
class UniqueHandle {
public:
    using T = typename Traits::Type;
    UniqueHandle() = default;
    explicit UniqueHandle(T value) : value_(value) {}
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    T get() const { return value_; }
    explicit operator bool() const { return value_ != Traits::Empty(); }
    T release() { return std::exchange(value_, Traits::Empty()); }
    void reset(T value = Traits::Empty()) {
        T old = std::exchange(value_, value);
        if (old != Traits::Empty()) {
            const DWORD error = GetLastError();
            Traits::Close(old);
            SetLastError(error);
        }
    }

private:
    T value_ = Traits::Empty();
};

struct KernelHandleTraits {
    using Type = HANDLE;
    static HANDLE Empty() { return nullptr; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
struct FileHandleTraits {
    using Type = HANDLE;
    static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
struct FindHandleTraits {
    using Type = HANDLE;
    static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { FindClose(h); }
};
struct RegKeyTraits {
    using Type = HKEY;
    static HKEY Empty() { return nullptr; }
    static void Close(HKEY h) { RegCloseKey(h); }
};
struct ServiceHandleTraits {
    using Type = SC_HANDLE;
    static SC_HANDLE Empty() { return nullptr; }
    static void Close(SC_HANDLE h) { CloseServiceHandle(h); }
};
struct CryptProviderTraits {
    using Type = HCRYPTPROV;
    static HCRYPTPROV Empty() { return 0; }
    static void Close(HCRYPTPROV h) { CryptReleaseContext(h, 0); }
};
struct CryptHashTraits {
    using Type = HCRYPTHASH;
    static HCRYPTHASH Empty() { return 0; }
    static void Close(HCRYPTHASH h) { CryptDestroyHash(h); }
};

/// Kernel objects whose empty value is NULL (events, mutexes, threads, processes, tokens).
using HandleCloser = UniqueHandle<KernelHandleTraits>;
/// Files and pipes: empty is INVALID_HANDLE_VALUE.
using FileCloser = UniqueHandle<FileHandleTraits>;
using FindCloser = UniqueHandle<FindHandleTraits>;
using RegKeyCloser = UniqueHandle<RegKeyTraits>;
using ServiceHandleCloser = UniqueHandle<ServiceHandleTraits>;
/// CryptoAPI's providers and hashes (a hash goes before its provider).
using CryptProviderReleaser = UniqueHandle<CryptProviderTraits>;
using CryptHashDestroyer = UniqueHandle<CryptHashTraits>;

/// Runs a callable when the scope ends: restores temporary process state
/// (current directory, desktop update lock) on every exit path.
template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        if (active_) f_();
    }
    void dismiss() { active_ = false; }

private:
    F f_;
    bool active_ = true;
};

}  // namespace veltrix
