// The export's WAV writer, read back by soxi and Python's wave module.
#include "persistence/offline_export.hpp"

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quillmoth::persistence {
namespace {

// "channels rate bits-per-sample encoding" as soxi reports them.
std::string soxi_format(const std::filesystem::path& path) {
    const std::string p = "'" + path.string() + "'";
    return test::run_shell("soxi -c " + p + " && soxi -r " + p + " && soxi -b " + p + " && soxi -e " + p + " && soxi -s " + p);
}

// The 16-bit sample values of a WAV file, one per line, read by Python's own wave module.
std::string wav_sample_values(const std::filesystem::path& path) {
    return test::run_shell("/usr/bin/python3 -c \"import wave,struct,sys; w=wave.open(sys.argv[1]); "
                           "d=w.readframes(w.getnframes()); "
                           "print(*struct.unpack('<%dh' % (len(d)//2), d), sep='\\n')\" '" +
                           path.string() + "'");
}

TEST(StereoWavWriter, WritesStereo16BitAt48kWithTheExactConversion) {
    test::TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> samples = {0.0f, 1.0f, -1.0f, 1.5f, -1.5f, 0.5f, -0.5f, 0.99999f, nan};
    const auto path = dir / "out.wav";
    ASSERT_EQ(write_stereo_wav_48k(path, samples), std::nullopt);
    EXPECT_EQ(soxi_format(path), "2\n48000\n16\nSigned Integer PCM\n5\n");
    EXPECT_EQ(wav_sample_values(path), "0\n32767\n-32767\n32767\n-32767\n16383\n-16383\n32766\n0\n0\n");
}

TEST(StereoWavWriter, ReportsAFileThatCannotBeCreated) {
    test::TempDir dir;
    const auto error = write_stereo_wav_48k(dir / "no_such_folder" / "out.wav", std::vector<float>{0.0f, 0.0f});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind("WAV CREATE ERR: ", 0), 0u) << *error;
}

}  // namespace
}  // namespace quillmoth::persistence
