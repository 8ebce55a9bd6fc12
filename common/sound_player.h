// The trade sound: a small WAV player that plays a PCM WAV file in the background.
//
// play_sound stands in for the platform's asynchronous PlaySound: a new sound cuts the
// one still playing; a null or empty path stops what is playing. One player thread,
// started on first use, writes the samples to a SoundOutput. The real output is ALSA,
// loaded at run time (libasound.so.2), so a machine without it, or without a sound
// device, plays nothing and reports nothing. Tests install their own output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Sample layout of a sound: interleaved frames of channels samples of bits_per_sample
// (8: unsigned; 16: signed little-endian).
struct PcmFormat {
  int channels = 0;         // 1 or 2
  int sample_rate = 0;      // frames per second
  int bits_per_sample = 0;  // 8 or 16

  int FrameBytes() const { return channels * bits_per_sample / 8; }
};

// A parsed WAV file: its format and the bytes of its data chunk (whole frames only).
struct WavSound {
  PcmFormat format;
  std::vector<uint8_t> samples;

  size_t Frames() const { return samples.size() / static_cast<size_t>(format.FrameBytes()); }
};

// Reads a RIFF/WAVE image: a "fmt " chunk of PCM (format 1, or the extensible format
// with the PCM sub-format), 1-2 channels, 8 or 16 bits, any positive rate, and a "data"
// chunk; other chunks are skipped. Every chunk must lie inside size bytes. Returns false
// with a reason in error (may be null) for anything else; never reads outside data.
bool parse_wav(const uint8_t* data, size_t size, WavSound* out, std::string* error);
// Reads and parses a file (at most 64 MiB).
bool load_wav_file(const char* path, WavSound* out, std::string* error);

// Where the player writes samples. All calls but Interrupt come from the player thread.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // Prepares playback of one sound. false: the sound is skipped (no device, ...).
  virtual bool Open(const PcmFormat& format) = 0;
  // Plays frames (format of the last Open), waiting until the output has taken them.
  // false when the output failed or was interrupted; the player then stops the sound.
  virtual bool Write(const uint8_t* data, size_t frames) = 0;
  // Milliseconds of written sound still to be heard (0: all of it has played).
  virtual int PendingMs() { return 0; }
  // Stops at once, discarding anything not yet heard. Called once after every
  // successful Open.
  virtual void Close() = 0;
  // Called from another thread, under the player's lock, when the sound being written is
  // to be cut: a Write that is waiting may return false early. The request holds until
  // the next Open.
  virtual void Interrupt() {}
};

// The real output: ALSA's "default" device, through libasound.so.2 loaded at run time.
// Its Open fails, silently, where ALSA or a sound device is missing.
std::unique_ptr<SoundOutput> make_alsa_sound_output();

using SoundOutputFactory = std::unique_ptr<SoundOutput> (*)();

// Plays the WAV file at path asynchronously, cutting any sound still playing. A null or
// empty path stops the sound and ends the player thread (waiting for it), so a library
// may be unloaded afterwards; a later call starts a new one. The file is read and checked
// on the calling thread: true when the sound was handed to the player (or stopped);
// false, with a log line, for a missing or malformed file, which leaves any sound
// playing untouched. Any thread may call it; calls are serialised.
bool play_sound(const char* path);

// Replaces the output for players started afterwards (null: ALSA). Tests only; call it
// before the first play_sound or after a stop.
void set_sound_output_factory(SoundOutputFactory factory);
