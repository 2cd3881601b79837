// Writes the four effect sounds of "部品" into a folder: short tones made
// here from scratch, 44.1 kHz 16-bit mono PCM.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutTag(std::vector<uint8_t>& b, const char* t) { b.insert(b.end(), t, t + 4); }

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> b;
    uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    PutTag(b, "RIFF");
    Put32(b, 36 + data);
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, kRate);
    Put32(b, kRate * 2);
    Put16(b, 2);
    Put16(b, 16);
    PutTag(b, "data");
    Put32(b, data);
    for (int16_t s : samples) Put16(b, static_cast<uint16_t>(s));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// seconds of sound from a generator of t (seconds) -> -1..1, with a fade-out.
std::vector<int16_t> Render(double seconds, const std::function<double(double)>& gen) {
    int n = static_cast<int>(seconds * kRate);
    std::vector<int16_t> out(n);
    for (int i = 0; i < n; ++i) {
        double t = double(i) / kRate;
        double env = std::min(1.0, t * 200.0) * std::pow(1.0 - double(i) / n, 2.0);
        out[i] = static_cast<int16_t>(std::lround(std::clamp(gen(t) * env, -1.0, 1.0) * 20000.0));
    }
    return out;
}
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zk-make-sounds FOLDER\n");
        return 2;
    }
    std::string dir = argv[1];
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    bool ok = true;
    // A soft "o": a low vowel-like tone with two harmonics.
    ok &= WriteWav(dir + "/お.wav", Render(0.35, [](double t) {
        return 0.6 * std::sin(2 * kPi * 330 * t) + 0.3 * std::sin(2 * kPi * 660 * t) + 0.1 * std::sin(2 * kPi * 990 * t);
    }));
    // A buzzing "veve": a square-ish tone switched on and off twice.
    ok &= WriteWav(dir + "/ヴェヴェ.wav", Render(0.5, [](double t) {
        double gate = std::fmod(t, 0.25) < 0.18 ? 1.0 : 0.0;
        return gate * std::tanh(4 * std::sin(2 * kPi * 140 * t));
    }));
    // A blade swish: noise under a falling whistle.
    ok &= WriteWav(dir + "/刀で切る音？.wav", Render(0.4, [&](double t) {
        return 0.5 * noise(rng) * (1 - t / 0.4) + 0.4 * std::sin(2 * kPi * (3000 - 4000 * t) * t);
    }));
    // A light hop: a quick rising chirp.
    ok &= WriteWav(dir + "/ひょい2.wav", Render(0.25, [](double t) {
        return std::sin(2 * kPi * (500 + 3000 * t) * t);
    }));
    return ok ? 0 : 1;
}
