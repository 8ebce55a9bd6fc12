// The trade sound in adapter tests: an output that only counts the sounds opened, and a
// short WAV file to play.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/sound_player.h"

namespace adapter_test {

inline std::atomic<int>& sounds_opened() {
  static std::atomic<int> count{0};
  return count;
}

class CountingOutput : public SoundOutput {
 public:
  bool Open(const PcmFormat&) override {
    ++sounds_opened();
    return true;
  }
  bool Write(const uint8_t*, size_t) override { return true; }
  void Close() override {}
};
inline std::unique_ptr<SoundOutput> make_counting_output() {
  return std::make_unique<CountingOutput>();
}

// A short mono 8-bit PCM WAV file.
inline std::string tiny_wav() {
  const uint32_t samples = 800;
  std::string wav = "RIFF";
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i));
  };
  auto put16 = [&](uint16_t v) {
    wav += static_cast<char>(v);
    wav += static_cast<char>(v >> 8);
  };
  put32(36 + samples);
  wav += "WAVEfmt ";
  put32(16);
  put16(1);     // PCM
  put16(1);     // mono
  put32(8000);  // rate
  put32(8000);  // bytes per second
  put16(1);     // block
  put16(8);     // bits
  wav += "data";
  put32(samples);
  wav += std::string(samples, '\x80');
  return wav;
}

}  // namespace adapter_test
