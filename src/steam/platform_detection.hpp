// Platform detection: the label that names the host set-up (FEX-EMU, compatibility layer, Steam Deck).
#pragma once

#include "steam/host_file_system.hpp"
#include "steam/process_environment.hpp"

#include <string>

namespace quillmoth::steam {

// The host files the detection reads, used exactly as written.
inline constexpr const char* FEX_BINFMT_PATH = "/proc/sys/fs/binfmt_misc/FEX-x86_64";
inline constexpr const char* OS_RELEASE_PATH = "/etc/os-release";

// Classifies the host from its environment and files as they are now; cannot fail (whatever cannot be
// read counts as not found). The label is matched by substring, never shown.
std::string detect_platform_label(const ProcessEnvironment& environment, const HostFileSystem& files);

}  // namespace quillmoth::steam
