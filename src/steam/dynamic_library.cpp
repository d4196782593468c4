// The platform loaders behind DynamicLibrary: dlopen on POSIX systems, LoadLibraryEx on Windows.
#include "steam/dynamic_library.hpp"

#include <utility>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quillmoth::steam {

std::optional<DynamicLibrary> DynamicLibrary::open(const std::filesystem::path& path) {
#ifdef _WIN32
    // The default search directories (the program's own folder, System32, added folders) but never the
    // working directory, where anyone who can drop a file could plant a library of that name.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr) {
        return std::nullopt;
    }
    return DynamicLibrary(static_cast<void*>(module));
#else
    // RTLD_NOW: an incomplete library fails here rather than at the first call into a missing function.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return std::nullopt;
    }
    return DynamicLibrary(handle);
#endif
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        DynamicLibrary closing(std::exchange(handle, std::exchange(other.handle, nullptr)));
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() {
    if (handle == nullptr) {
        return;
    }
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

DynamicLibrary::Symbol DynamicLibrary::symbol(const char* name) const {
#ifdef _WIN32
    // FARPROC to void(*)(): the one function type every other one may be cast through without a warning.
    return reinterpret_cast<Symbol>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return reinterpret_cast<Symbol>(dlsym(handle, name));
#endif
}

}  // namespace quillmoth::steam
