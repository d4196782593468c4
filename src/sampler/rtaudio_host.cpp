// The RtAudio plumbing shared by the output and input layers.
#include "sampler/rtaudio_host.hpp"

#if defined(__linux__)
#include <alsa/asoundlib.h>
#endif

#include <algorithm>
#include <vector>

namespace quillmoth::sampler {
namespace {

#if defined(__linux__)
// Opens RtAudio on a named API or on the first one with devices, and answers questions about its
// devices. Opening, probing and starting catch RtAudioError and give back a null pointer or an
// error text instead. open_rtaudio_host silences the libraries before it touches any API, and
// default_rtaudio_device judges each candidate through probe_rtaudio_device. The stream functions
// at the end act on a stream their caller has already opened.
void drop_alsa_library_error(const char*, int, const char*, int, const char*, ...) {}
#endif

void silence_audio_libraries() {
#if defined(__linux__)
    // A static local is initialised once, even with several threads arriving together, so the
    // handler is installed a single time however many hosts are opened.
    static const bool silenced = [] {
        snd_lib_error_set_handler(&drop_alsa_library_error);
        return true;
    }();
    (void)silenced;
#endif
}

std::shared_ptr<RtAudio> open_quietly(RtAudio::Api api) {
    try {
        auto audio = std::make_shared<RtAudio>(api);
        audio->showWarnings(false);
        return audio;
    } catch (const RtAudioError&) {
        return nullptr;
    }
}

}  // namespace

RtAudioHost open_rtaudio_host(RtAudio::Api api) {
    silence_audio_libraries();
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    if (api != RtAudio::UNSPECIFIED) {
        if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) {
            return {};
        }
        // The device count is not looked at here: a named API without devices still gives its
        // RtAudio, and apis_without_devices stays empty. A failed start leaves audio null.
        return {open_quietly(api), {}};
    }
    RtAudioHost host;
    for (const auto candidate : compiled) {
        if (candidate == RtAudio::RTAUDIO_DUMMY) {
            continue;
        }
        auto audio = open_quietly(candidate);
        // An API that fails to start is skipped without being listed, since the list holds those
        // that started but found no device.
        if (!audio) {
            continue;
        }
        if (audio->getDeviceCount() > 0) {
            host.audio = std::move(audio);
            return host;
        }
        host.apis_without_devices.push_back(RtAudio::getApiName(candidate));
        // Kept as the fallback while the search goes on. If JACK starts without devices and
        // PulseAudio has some, "jack" is listed and its instance is replaced; if no later API
        // starts, the JACK instance is what the caller gets.
        host.audio = std::move(audio);
    }
    return host;
}

std::shared_ptr<RtAudio> open_rtaudio(RtAudio::Api api) { return open_rtaudio_host(api).audio; }

RtAudio::Api rtaudio_api_named(std::string_view name) {
    const auto api = RtAudio::getCompiledApiByName(std::string(name));
    // UNSPECIFIED would send open_rtaudio_host searching through every API, so an unknown name
    // must not pass it on.
    return api == RtAudio::UNSPECIFIED ? RtAudio::RTAUDIO_DUMMY : api;
}

RtAudioDeviceProbe probe_rtaudio_device(RtAudio* audio, unsigned device) {
    if (audio == nullptr) {
        return {std::nullopt, "no audio host"};
    }
    try {
        auto info = audio->getDeviceInfo(device);
        // An unprobed device has no usable channel counts or rates, so it is reported as an error
        // rather than as a device with no channels.
        if (!info.probed) {
            return {std::nullopt, "device " + std::to_string(device) + " could not be probed"};
        }
        return {std::move(info), {}};
    } catch (const RtAudioError& error) {
        return {std::nullopt, error.getMessage()};
    }
}

std::optional<unsigned> default_rtaudio_device(RtAudio* audio, RtAudioDirection direction) {
    if (audio == nullptr) {
        return std::nullopt;
    }
    const unsigned count = audio->getDeviceCount();
    // With no device at all RtAudio still names device 0 as the default.
    if (count == 0) {
        return std::nullopt;
    }
    // A device that cannot be probed counts as having no channels, so one bad device does not end
    // the search.
    const auto has_channels = [&](unsigned device) {
        const auto probe = probe_rtaudio_device(audio, device);
        return probe.info &&
               (direction == RtAudioDirection::Input ? probe.info->inputChannels : probe.info->outputChannels) > 0;
    };
    const unsigned preferred =
        direction == RtAudioDirection::Input ? audio->getDefaultInputDevice() : audio->getDefaultOutputDevice();
    // If the default input is device 0 but only device 2 has inputs, this test fails and the scan
    // below returns 2.
    if (preferred < count && has_channels(preferred)) {
        return preferred;
    }
    for (unsigned device = 0; device < count; ++device) {
        if (has_channels(device)) {
            return device;
        }
    }
    return std::nullopt;
}

unsigned default_rtaudio_rate(const RtAudio::DeviceInfo& info) {
    if (info.preferredSampleRate != 0) {
        return info.preferredSampleRate;
    }
    const auto& rates = info.sampleRates;
    // The empty case must be caught here, as max_element would otherwise return the end iterator
    // to be dereferenced. A list of 44100 and 96000 gives 96000.
    if (std::find(rates.begin(), rates.end(), 48000u) != rates.end() || rates.empty()) {
        return 48000;
    }
    return *std::max_element(rates.begin(), rates.end());
}

void discard_rtaudio_error(RtAudioError::Type, const std::string&) {}

std::optional<std::string> start_rtaudio_stream(RtAudio& audio) {
    try {
        audio.startStream();
    } catch (const RtAudioError& error) {
        return error.getMessage();
    }
    return std::nullopt;
}

void close_rtaudio_stream(RtAudio& audio) noexcept {
    try {
        // Aborting does not wait for queued output to play out. Both steps are skipped when no
        // stream was opened, so this also serves an object whose openStream failed.
        if (audio.isStreamRunning()) {
            audio.abortStream();
        }
        if (audio.isStreamOpen()) {
            audio.closeStream();
        }
    } catch (const RtAudioError&) {
        // Nothing can be done about a stream that fails to close at teardown.
    }
}

}  // namespace quillmoth::sampler
