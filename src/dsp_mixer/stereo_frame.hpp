// One stereo sample pair, the unit the mixer effects take and return.
#pragma once

namespace quillmoth::dsp_mixer {

struct StereoFrame {
    float left = 0.0f;
    float right = 0.0f;
};

}  // namespace quillmoth::dsp_mixer
