/*
 * Loads a shared library from the running program's own folder and passes decoding on to the
 * function it hands out. codecs_module_decoder() only wraps this in a callable; the first call of
 * that goes through loaded_decode(), which finds the folder, loads the module and keeps the
 * outcome. When no module name is defined at build time, the loading code is left out and the
 * returned decoder is empty.
 */
#include "cli/codecs_module.hpp"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace korvane {
namespace {

#ifdef KORVANE_CODECS_MODULE

#ifdef _WIN32
std::filesystem::path program_folder() {
    wchar_t name[32768];
    const DWORD length = GetModuleFileNameW(nullptr, name, static_cast<DWORD>(std::size(name)));
    // A path that was cut off is reported as the full buffer size, so that length counts as a
    // failure just as 0 does.
    if (length == 0 || length == std::size(name)) return {};
    return std::filesystem::path(std::wstring(name, length)).parent_path();
}

DecodeFunction load_entry(const std::filesystem::path& module) {
    HMODULE handle = LoadLibraryW(module.c_str());  // kept loaded for the process's life
    if (!handle) return nullptr;
    using Entry = DecodeFunction (*)();
    const auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(handle, codecs_entry_point)));
    return entry ? entry() : nullptr;
}
#else
std::filesystem::path program_folder() {
    std::error_code error;
    // The kernel's link to the running executable, so the result depends neither on the current
    // directory nor on how the program was called.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

DecodeFunction load_entry(const std::filesystem::path& module) {
    // RTLD_NOW resolves all symbols here, so a module with an unresolved one fails to load instead
    // of failing in the middle of decoding.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);  // kept loaded for the process's life
    if (!handle) return nullptr;
    using Entry = DecodeFunction (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, codecs_entry_point));
    return entry ? entry() : nullptr;
}
#endif

// Loaded once, on the first conversion that needs it.
DecodeFunction loaded_decode() {
    // A null result is kept too: a module that failed to load is not tried again in this process.
    static const DecodeFunction function = [] {
        const auto folder = program_folder();
        // Without a folder only the bare file name would be left, which the system would look for
        // in its own library paths.
        return folder.empty() ? nullptr : load_entry(folder / KORVANE_CODECS_MODULE);
    }();
    return function;
}

#endif

}  // namespace

PictureDecoder codecs_module_decoder() {
#ifdef KORVANE_CODECS_MODULE
    return [](std::span<const std::uint8_t> source, const ImageInfo& info,
              Format target) -> std::variant<DecodedPicture, ConversionFailure> {
        const DecodeFunction decode = loaded_decode();
        // In this build the decoder is never empty, so a module that cannot be loaded shows only
        // here, when a picture is to be decoded.
        if (!decode) return ConversionFailure{ConversionError::NoEncoder, {}};
        return decode(source, info, target);
    };
#else
    return {};
#endif
}

}  // namespace korvane
