// What sox's own reader says about a WAV file: the independent check of the files we write.
#pragma once

#include "support/child_process.hpp"

#include <filesystem>
#include <string>

namespace quillmoth::test {

// "channels rate bits-per-sample encoding samples", one per line, as soxi reports them.
inline std::string soxi_format(const std::filesystem::path& path) {
    const std::string p = "'" + path.string() + "'";
    return run_shell("soxi -c " + p + " && soxi -r " + p + " && soxi -b " + p + " && soxi -e " + p + " && soxi -s " +
                     p);
}

}  // namespace quillmoth::test
