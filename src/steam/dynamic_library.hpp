// DynamicLibrary: a shared library opened at run time and the C symbols looked up in it.
#pragma once

#include <filesystem>
#include <optional>

namespace quillmoth::steam {

// Move-only; closing happens at destruction. Nothing is searched in the working directory on either
// platform: a bare name goes through the system's library search, a path is taken as it is.
class DynamicLibrary {
public:
    // Any function's address, to be cast to its real type by the caller.
    using Symbol = void (*)();

    static std::optional<DynamicLibrary> open(const std::filesystem::path& path);

    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    // Null when the library does not export `name`.
    Symbol symbol(const char* name) const;

private:
    explicit DynamicLibrary(void* opened) : handle(opened) {}
    void* handle = nullptr;  // dlopen handle, or the HMODULE on Windows
};

}  // namespace quillmoth::steam
