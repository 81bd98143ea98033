#pragma once
// Whether a sender's tone is heard steadily on the pulse rig's null sink: its
// monitor recorded for ten seconds from the moment the tone is first heard,
// cut into 100 ms windows. A window holds the tone when its frequency (from
// zero crossings, so a gap inside the window lowers it) is within 3 % of the
// tone's and its level within 3 dB of what was sent. Steady means the tone in
// at least 95 % of the windows and the whole recording's level within 3 dB.

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace steadysound {

constexpr int kRate = 48000;
constexpr int kWindowFrames = kRate / 10;
constexpr int kSeconds = 10;

// The RMS of a sine of the given peak amplitude, and of ffmpeg's sine source
// (amplitude 1/8 of full scale), the tone most senders here send.
inline double SineRms(double peak)
{
    return peak / std::sqrt(2.0);
}
constexpr double kFfmpegSinePeak = 32767.0 / 8;

inline double Decibels(double ratio)
{
    return ratio > 0 ? 20 * std::log10(ratio) : -200.0;
}

struct Window {
    double frequency = 0;
    double rms = 0;
};

// One window of mono samples: frequency from sign changes past a hysteresis
// band of a tenth of the expected peak, and RMS.
inline Window Measure(const int16_t* left, int frames, double expectedRms)
{
    Window w;
    const double band = expectedRms * std::sqrt(2.0) / 10;
    int state = 0;
    int changes = 0;
    double sum = 0;
    for (int i = 0; i < frames; ++i) {
        const double v = left[i];
        sum += v * v;
        const int now = v > band ? 1 : (v < -band ? -1 : state);
        if (state != 0 && now != state)
            ++changes;
        state = now;
    }
    w.frequency = changes / 2.0 / (double(frames) / kRate);
    w.rms = std::sqrt(sum / frames);
    return w;
}

inline bool HoldsTone(const Window& w, double frequency, double sentRms)
{
    return std::fabs(w.frequency - frequency) <= 0.03 * frequency && std::fabs(Decibels(w.rms / sentRms)) <= 3.0;
}

struct Result {
    int windows = 0;
    int toneWindows = 0;
    double levelDb = -200;    // the recording's RMS against the sent RMS
    double leadSeconds = -1;  // until the tone was first heard; -1 never
    int soundWindows = 0;     // windows with any sound (above -20 dB of the tone)
    double soundFrequency = 0; // median frequency of those
    double soundLevelDb = -200; // median level of those against the sent RMS
    std::string failure;      // why no recording was made

    double toneShare() const { return windows ? double(toneWindows) / windows : 0.0; }
    bool steady() const
    {
        return failure.empty() && windows >= kSeconds * 10 && toneShare() >= 0.95 && std::fabs(levelDb) <= 3.0;
    }
    std::string describe() const
    {
        char text[200];
        std::snprintf(text, sizeof text,
                      "tone in %d of %d windows (%.1f %%), level %+.2f dB, heard after %.1f s; %d windows with sound, "
                      "median %.0f Hz at %+.1f dB%s%s",
                      toneWindows, windows, 100 * toneShare(), levelDb, leadSeconds, soundWindows, soundFrequency,
                      soundLevelDb, failure.empty() ? "" : ": ", failure.c_str());
        return text;
    }
};

// Analyses the left channel of interleaved 16-bit stereo from its first
// window holding the tone on, over kSeconds.
inline Result Analyse(const std::vector<int16_t>& stereo, double frequency, double sentRms)
{
    Result r;
    const size_t frames = stereo.size() / 2;
    std::vector<int16_t> left(frames);
    for (size_t i = 0; i < frames; ++i)
        left[i] = stereo[2 * i];
    std::vector<double> frequencies;
    std::vector<double> levels;
    for (size_t at = 0; at + kWindowFrames <= frames; at += kWindowFrames) {
        const Window w = Measure(&left[at], kWindowFrames, sentRms);
        if (w.rms > sentRms / 10) {
            frequencies.push_back(w.frequency);
            levels.push_back(Decibels(w.rms / sentRms));
        }
    }
    r.soundWindows = static_cast<int>(frequencies.size());
    if (!frequencies.empty()) {
        std::sort(frequencies.begin(), frequencies.end());
        std::sort(levels.begin(), levels.end());
        r.soundFrequency = frequencies[frequencies.size() / 2];
        r.soundLevelDb = levels[levels.size() / 2];
    }
    size_t start = 0;
    while (start + kWindowFrames <= frames && !HoldsTone(Measure(&left[start], kWindowFrames, sentRms), frequency, sentRms))
        start += kWindowFrames;
    if (start + kWindowFrames > frames)
        return r;
    r.leadSeconds = double(start) / kRate;
    double sum = 0;
    size_t counted = 0;
    for (size_t at = start; at + kWindowFrames <= frames && r.windows < kSeconds * 10; at += kWindowFrames) {
        const Window w = Measure(&left[at], kWindowFrames, sentRms);
        ++r.windows;
        if (HoldsTone(w, frequency, sentRms))
            ++r.toneWindows;
        for (int i = 0; i < kWindowFrames; ++i)
            sum += double(left[at + i]) * left[at + i];
        counted += kWindowFrames;
    }
    r.levelDb = Decibels(std::sqrt(sum / counted) / sentRms);
    return r;
}

// Records the sink's monitor until the tone has been heard for kSeconds, or
// for leadLimitSeconds without it; then analyses the recording.
inline Result Record(double frequency, double sentRms, int leadLimitSeconds = 30,
                     const std::string& sink = "rig_sink")
{
    Result r;
    int out[2];
    if (pipe(out) != 0) {
        r.failure = "no pipe";
        return r;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const std::string device = "--device=" + sink + ".monitor";
        execlp("parec", "parec", device.c_str(), "--format=s16le", "--rate=48000", "--channels=2", "--raw",
               "--latency-msec=20", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::vector<int16_t> stereo;
    timespec begun {};
    clock_gettime(CLOCK_MONOTONIC, &begun);
    const auto elapsed = [&] {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec - begun.tv_sec) + (now.tv_nsec - begun.tv_nsec) / 1e9;
    };
    // Checks for the tone's onset once a second, so the recording stops soon after.
    size_t onsetChecked = 0;
    size_t wanted = SIZE_MAX;
    std::vector<char> pending;
    while (stereo.size() < wanted && elapsed() < leadLimitSeconds + kSeconds + 10) {
        pollfd p {out[0], POLLIN, 0};
        if (poll(&p, 1, 500) <= 0)
            continue;
        char chunk[8192];
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        pending.insert(pending.end(), chunk, chunk + n);
        const size_t whole = pending.size() / 2 * 2;
        const size_t old = stereo.size();
        stereo.resize(old + whole / 2);
        std::memcpy(&stereo[old], pending.data(), whole);
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(whole));
        if (wanted == SIZE_MAX && stereo.size() >= onsetChecked + 2 * kRate) {
            const Result lead = Analyse(stereo, frequency, sentRms);
            if (lead.leadSeconds >= 0)
                wanted = static_cast<size_t>((lead.leadSeconds + kSeconds) * kRate * 2) + 2 * kWindowFrames;
            else if (elapsed() > leadLimitSeconds)
                break;
            onsetChecked = stereo.size();
        }
    }
    kill(pid, SIGTERM);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (stereo.empty()) {
        r.failure = "parec recorded nothing";
        return r;
    }
    return Analyse(stereo, frequency, sentRms);
}

} // namespace steadysound
