/*
 * Checks the WAV parser and the sound player. The parser cases assemble WAV images in memory from
 * small writers for numbers, chunks and the RIFF wrapper, so an image can carry a chosen defect.
 * The player cases replace the sound device by a fake output that records formats, bytes and
 * closes in a shared journal; playing goes on in another thread, so the tests read it under its
 * mutex and wait on its condition variable. A fake write can be held until interrupted, which
 * keeps a sound playing without relying on timing. The last two cases pass with or without a sound
 * device.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/sound_player.h"
#include "tests/support/program_folder.h"

namespace {

using corvane::test::ProgramFolder;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------
// Building WAV images

void put16(Bytes& b, uint32_t v) {
  // Low byte first, as WAV stores its numbers: 0x1234 becomes 34 12. Bits above the low 16 are
  // dropped.
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  // Low half first, so 44100 (0xAC44) is written as 44 AC 00 00.
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// The size written to the header is independent of the body, so a case can declare more than it
// supplies. id must have at least four characters; its terminator is not copied.
void put_chunk(Bytes& b, const char* id, const Bytes& body, uint32_t declared_size) {
  b.insert(b.end(), id, id + 4);
  put32(b, declared_size);
  b.insert(b.end(), body.begin(), body.end());
  // Chunks start at even offsets. The pad byte is not part of the declared size: a 13-byte body
  // declares 13 and takes 8 + 13 + 1 = 22 bytes.
  if (body.size() % 2 != 0) b.push_back(0);
}
void put_chunk(Bytes& b, const char* id, const Bytes& body) {
  put_chunk(b, id, body, static_cast<uint32_t>(body.size()));
}

// Builds the 16-byte basic format: tag, channels, rate, bytes per second, bytes per frame, bits.
// For 2 channels of 16 bits at 44100 a frame is 4 bytes and a second 176400. Nothing is checked
// here, so formats the parser must refuse can be built as well.
Bytes fmt_body(uint16_t tag, int channels, uint32_t rate, int bits) {
  Bytes f;
  put16(f, tag);
  put16(f, static_cast<uint32_t>(channels));
  put32(f, rate);
  put32(f, rate * static_cast<uint32_t>(channels * bits / 8));
  put16(f, static_cast<uint32_t>(channels * bits / 8));
  put16(f, static_cast<uint32_t>(bits));
  return f;
}

// The 40-byte extensible format; pcm selects the PCM sub-format, else IEEE float.
Bytes extensible_fmt_body(int channels, uint32_t rate, int bits, bool pcm) {
  Bytes f = fmt_body(0xFFFE, channels, rate, bits);
  // Counts the bytes that follow this field: 2 for the valid bits, 4 for the mask and 16 for the
  // sub-format.
  put16(f, 22);                           // extra size
  put16(f, static_cast<uint32_t>(bits));  // valid bits
  // Front left and front right for stereo, front centre otherwise.
  put32(f, channels == 2 ? 3 : 4);        // channel mask
  // The two sub-formats differ in the first byte alone, which repeats the plain format tag: 1 for
  // PCM, 3 for float.
  const uint8_t guid[16] = {
      pcm ? uint8_t{1} : uint8_t{3}, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  f.insert(f.end(), guid, guid + 16);
  return f;
}

Bytes riff(const Bytes& chunks) {
  Bytes b = {'R', 'I', 'F', 'F'};
  // The RIFF size leaves out the 8 bytes of its own header but counts the WAVE mark. A 16-byte fmt
  // body and 1000 data bytes make 24 + 1008 bytes of chunks, a size of 1036 and an image of 1044
  // bytes.
  put32(b, static_cast<uint32_t>(4 + chunks.size()));
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

// Each byte follows from its index and the seed alone, so a shorter pattern is a prefix of a
// longer one with the same seed; PartialFrameDropped relies on this. The i >> 8 term shifts the
// sequence by one after every 256 bytes; without it the bytes would simply repeat and could hide a
// lost or doubled block.
Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

Bytes simple_wav(int channels, uint32_t rate, int bits, const Bytes& samples) {
  Bytes chunks;
  // Tag 1 is plain PCM.
  put_chunk(chunks, "fmt ", fmt_body(1, channels, rate, bits));
  put_chunk(chunks, "data", samples);
  return riff(chunks);
}

// ---------------------------------------------------------------------------------------
// Parsing

struct GoodWav {
  const char* name;
  // A function, so the image is built only when its case runs.
  std::function<Bytes()> image;
  PcmFormat format;
  Bytes samples;  // what the data chunk must yield
};

// GoogleTest finds this by argument type when it prints a parameter; without it the struct would
// be shown as raw bytes.
void PrintTo(const GoodWav& c, std::ostream* os) { *os << c.name; }

class WavParseGood : public ::testing::TestWithParam<GoodWav> {};

TEST_P(WavParseGood, FormatAndSamplesRead) {
  const GoodWav& c = GetParam();
  const Bytes image = c.image();
  WavSound sound;
  std::string error;
  // Stops the case on failure, since sound would then hold nothing worth comparing.
  ASSERT_TRUE(parse_wav(image.data(), image.size(), &sound, &error)) << error;
  EXPECT_EQ(sound.format.channels, c.format.channels);
  EXPECT_EQ(sound.format.sample_rate, c.format.sample_rate);
  EXPECT_EQ(sound.format.bits_per_sample, c.format.bits_per_sample);
  EXPECT_EQ(sound.samples, c.samples);
}

// 1000 bytes are a whole number of frames in each good case that uses them (1, 2 or 4 bytes a
// frame), so no partial frame is cut off the end.
const Bytes kSamples = pattern(1000, 3);

// In PartialFrameDropped a frame is 4 bytes, so of 11 data bytes only 2 frames, or 8 bytes, are
// kept.
INSTANTIATE_TEST_SUITE_P(
    Wav, WavParseGood,
    ::testing::Values(
        GoodWav{"Mono8", [] { return simple_wav(1, 8000, 8, kSamples); }, {1, 8000, 8}, kSamples},
        GoodWav{"Stereo16",
                [] { return simple_wav(2, 44100, 16, kSamples); },
                {2, 44100, 16},
                kSamples},
        GoodWav{
            "OddRate", [] { return simple_wav(1, 11025, 16, kSamples); }, {1, 11025, 16}, kSamples},
        GoodWav{"ExtensiblePcm",
                [] {
                  Bytes chunks;
                  put_chunk(chunks, "fmt ", extensible_fmt_body(2, 48000, 16, true));
                  put_chunk(chunks, "data", kSamples);
                  return riff(chunks);
                },
                {2, 48000, 16},
                kSamples},
        GoodWav{"OddSizedChunksAndDataFirst",
                [] {
                  // An odd-sized chunk is followed by its pad byte; data may come before fmt.
                  Bytes chunks;
                  put_chunk(chunks, "LIST", pattern(13, 1));
                  // 7 bytes with a pad byte behind them: the pad must not end up in the samples.
                  put_chunk(chunks, "data", pattern(7, 9));
                  put_chunk(chunks, "fmt ", fmt_body(1, 1, 22050, 8));
                  return riff(chunks);
                },
                {1, 22050, 8},
                pattern(7, 9)},
        GoodWav{"PartialFrameDropped",
                [] { return simple_wav(2, 8000, 16, pattern(11, 5)); },
                {2, 8000, 16},
                pattern(8, 5)},
        GoodWav{"TrailingBytesAfterRiffIgnored",
                [] {
                  Bytes image = simple_wav(1, 8000, 8, kSamples);
                  // These bytes lie beyond the RIFF size. Read as a chunk they would declare
                  // 0x7FFFFFFF bytes, so a parser that walked on to the end of the image would
                  // meet a size far past it.
                  image.insert(image.end(), {'j', 'u', 'n', 'k', 0xFF, 0xFF, 0xFF, 0x7F});
                  return image;
                },
                {1, 8000, 8},
                kSamples}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadWav {
  const char* name;
  std::function<Bytes()> image;
};

void PrintTo(const BadWav& c, std::ostream* os) { *os << c.name; }

class WavParseBad : public ::testing::TestWithParam<BadWav> {};

TEST_P(WavParseBad, RefusedWithReason) {
  // An exact-size heap copy: the address sanitizer catches any read past the end.
  const Bytes image = GetParam().image();
  auto* copy = new uint8_t[image.size() + (image.empty() ? 1 : 0)];
  std::copy(image.begin(), image.end(), copy);
  WavSound sound;
  // A marker value, to show whether a refused parse wrote to sound.
  sound.format.channels = 42;
  std::string error;
  EXPECT_FALSE(parse_wav(copy, image.size(), &sound, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(sound.format.channels, 42) << "a refused parse leaves the output alone";
  delete[] copy;
}

INSTANTIATE_TEST_SUITE_P(
    Wav, WavParseBad,
    ::testing::Values(BadWav{"Empty", [] { return Bytes{}; }},
                      BadWav{"TruncatedHeader",
                             [] { return Bytes{'R', 'I', 'F', 'F', 0x24, 0, 0, 0}; }},
                      BadWav{"NotRiff",
                             [] {
                               Bytes image = simple_wav(1, 8000, 8, kSamples);
                               image[0] = 'X';
                               return image;
                             }},
                      BadWav{"NotWave",
                             [] {
                               Bytes image = simple_wav(1, 8000, 8, kSamples);
                               // Byte 8 starts the WAVE mark, after RIFF and the 4-byte size.
                               image[8] = 'A';
                               return image;
                             }},
                      BadWav{"RiffSizeBelowHeader",
                             [] {
                               Bytes image = simple_wav(1, 8000, 8, kSamples);
                               // Bytes 4 to 7 hold the RIFF size; 2 is less than the 4 bytes of
                               // the WAVE mark alone.
                               image[4] = 2;
                               image[5] = image[6] = image[7] = 0;
                               return image;
                             }},
                      BadWav{"DataSizePastEnd",
                             [] {
                               Bytes chunks;
                               put_chunk(chunks, "fmt ", fmt_body(1, 1, 8000, 8));
                               // The data body starts at offset 12 + 24 + 8 = 44. In 32 bits 44 +
                               // 0xFFFFFFF0 wraps round to 28, which lies inside the image, so a
                               // bounds check that added in 32 bits would let this through.
                               put_chunk(chunks, "data", kSamples, 0xFFFFFFF0u);
                               return riff(chunks);
                             }},
                      BadWav{"FmtSizePastEnd",
                             [] {
                               Bytes chunks;
                               // The largest positive signed 32-bit size, here on the very first
                               // chunk.
                               put_chunk(chunks, "fmt ", fmt_body(1, 1, 8000, 8), 0x7FFFFFFFu);
                               return riff(chunks);
                             }},
                      BadWav{"FloatFormat",
                             [] {
                               Bytes chunks;
                               put_chunk(chunks, "fmt ", fmt_body(3, 1, 8000, 32));
                               put_chunk(chunks, "data", kSamples);
                               return riff(chunks);
                             }},
                      BadWav{"MpegFormat",
                             [] {
                               Bytes chunks;
                               put_chunk(chunks, "fmt ", fmt_body(0x55, 2, 44100, 16));
                               put_chunk(chunks, "data", kSamples);
                               return riff(chunks);
                             }},
                      BadWav{"ExtensibleFloat",
                             [] {
                               Bytes chunks;
                               // Channels, rate and bits equal those of ExtensiblePcm, so the
                               // refusal has to come from the sub-format.
                               put_chunk(chunks, "fmt ", extensible_fmt_body(2, 48000, 16, false));
                               put_chunk(chunks, "data", kSamples);
                               return riff(chunks);
                             }},
                      BadWav{"ThreeChannels", [] { return simple_wav(3, 8000, 16, kSamples); }},
                      BadWav{"NoChannels", [] { return simple_wav(0, 8000, 16, kSamples); }},
                      BadWav{"TwentyFourBits", [] { return simple_wav(2, 8000, 24, kSamples); }},
                      BadWav{"ZeroRate", [] { return simple_wav(1, 0, 8, kSamples); }},
                      BadWav{"FmtTooShort",
                             [] {
                               Bytes chunks;
                               Bytes fmt = fmt_body(1, 1, 8000, 8);
                               // 14 bytes end just before the bits-per-sample field. The declared
                               // size shrinks with the body, so the chunk itself stays well
                               // formed.
                               fmt.resize(14);
                               put_chunk(chunks, "fmt ", fmt);
                               put_chunk(chunks, "data", kSamples);
                               return riff(chunks);
                             }},
                      BadWav{"NoFmt",
                             [] {
                               Bytes chunks;
                               put_chunk(chunks, "data", kSamples);
                               return riff(chunks);
                             }},
                      BadWav{"NoData",
                             [] {
                               Bytes chunks;
                               put_chunk(chunks, "fmt ", fmt_body(1, 1, 8000, 8));
                               return riff(chunks);
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

// The full image is 12 + 24 + 8 + 64 = 108 bytes; all lengths from 0 to 107 must fail, including
// cuts that fall exactly between chunks. Passing null for error also shows that asking for the
// reason is optional.
TEST(WavParse, EveryTruncationIsRefused) {
  const Bytes image = simple_wav(2, 8000, 16, pattern(64, 1));
  for (size_t length = 0; length < image.size(); ++length) {
    Bytes prefix(image.begin(), image.begin() + static_cast<long>(length));
    // Spare capacity behind the bytes could hide a read past the end.
    prefix.shrink_to_fit();
    WavSound sound;
    EXPECT_FALSE(parse_wav(prefix.data(), prefix.size(), &sound, nullptr)) << length;
  }
}

TEST(WavParse, LoadRefusesMissingFileAndFolder) {
  ProgramFolder folder;
  WavSound sound;
  std::string error;
  EXPECT_FALSE(load_wav_file(folder.file("missing.wav").c_str(), &sound, &error));
  EXPECT_FALSE(error.empty());
  // On Linux a folder can be opened for reading like a file, so the failure may not appear before
  // the first read.
  EXPECT_FALSE(load_wav_file(folder.path().c_str(), &sound, &error));
  EXPECT_FALSE(load_wav_file(nullptr, &sound, &error));
}

// ---------------------------------------------------------------------------------------
// The player, over a fake output that records what it is given

struct Session {
  PcmFormat format;
  // Grows with each Write, so it holds the sound's bytes in order up to the point where it was
  // cut.
  Bytes data;
  bool closed = false;
};

// What the fake output saw. Lives for the whole process (the player thread writes it).
struct Journal {
  // Guards the fields below; the fake output signals changed after each update it makes.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Session> sessions;
  bool hold_writes = false;  // each Write waits, once recorded, until interrupted
  // Set by Interrupt and cleared by Open, so an interrupt does not carry over to the next sound.
  bool interrupted = false;
  // Counts across sessions until a case sets it back to 0.
  int writes = 0;

  // Waits for pred under the lock. The limit only keeps a broken player from hanging
  // the test; nothing here measures speed.
  template <class Pred>
  bool WaitFor(Pred pred) {
    // pred runs with the mutex held, so it must read the journal directly: calling Sessions()
    // there would lock the same mutex twice. On time-out the result is pred's value at that
    // moment.
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), pred);
  }
};

Journal& journal() {
  // Never deleted, so no destructor runs at exit while a player thread may still use it.
  static Journal* instance = new Journal;
  return *instance;
}

class FakeOutput : public SoundOutput {
 public:
  bool Open(const PcmFormat& format) override {
    std::lock_guard<std::mutex> lock(journal().mutex);
    journal().sessions.push_back(Session{format, {}, false});
    journal().interrupted = false;
    // Write gets its length in frames and needs this to turn it into bytes, for example 4 a frame
    // for 16-bit stereo.
    frame_bytes_ = static_cast<size_t>(format.FrameBytes());
    journal().changed.notify_all();
    return true;
  }
  bool Write(const uint8_t* data, size_t frames) override {
    std::unique_lock<std::mutex> lock(journal().mutex);
    Session& session = journal().sessions.back();
    EXPECT_FALSE(session.closed);
    session.data.insert(session.data.end(), data, data + frames * frame_bytes_);
    ++journal().writes;
    journal().changed.notify_all();
    // The write is recorded and counted before it blocks, so a waiting test can see it. wait
    // releases the mutex, which lets Interrupt and the test in, and it looks at interrupted alone:
    // clearing hold_writes does not free a write already held.
    if (journal().hold_writes) {
      journal().changed.wait(lock, [] { return journal().interrupted; });
      // Reports to the player that the write was cut off.
      return false;
    }
    return true;
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(journal().mutex);
    journal().sessions.back().closed = true;
    journal().changed.notify_all();
  }
  void Interrupt() override {
    std::lock_guard<std::mutex> lock(journal().mutex);
    journal().interrupted = true;
    journal().changed.notify_all();
  }

 private:
  size_t frame_bytes_ = 1;
};

std::unique_ptr<SoundOutput> make_fake_output() { return std::make_unique<FakeOutput>(); }

class SoundPlayer : public ::testing::Test {
 protected:
  void SetUp() override { set_sound_output_factory(&make_fake_output); }
  // Stops the player before folder_ goes away and ends a write that is still held. The test body
  // must have released the journal's mutex by then, because Interrupt takes it.
  void TearDown() override { play_sound(nullptr); }

  std::string WriteWav(const std::string& name, const Bytes& image) {
    folder_.write_file(name, std::string(image.begin(), image.end()));
    return folder_.file(name);
  }
  void HoldWrites() {
    std::lock_guard<std::mutex> lock(journal().mutex);
    journal().hold_writes = true;
  }
  // A copy of the journal's sessions, taken under its lock.
  std::vector<Session> Sessions() {
    std::lock_guard<std::mutex> lock(journal().mutex);
    return journal().sessions;
  }

  ProgramFolder folder_;
  const Bytes long_samples_ = pattern(16000 * 2, 11);  // 1 s of 16-bit mono at 16 kHz
  const Bytes short_samples_ = pattern(4410 * 4, 77);  // 0.1 s of 16-bit stereo
};

TEST_F(SoundPlayer, SamplesArriveIntact) {
  const std::string path = WriteWav("trade.wav", simple_wav(2, 44100, 16, short_samples_));
  EXPECT_TRUE(play_sound(path.c_str()));
  // play_sound does not wait for the sound to finish; once the session is closed, its data is
  // complete.
  ASSERT_TRUE(journal().WaitFor(
      [] { return !journal().sessions.empty() && journal().sessions.back().closed; }));
  const auto sessions = Sessions();
  // The journal lives as long as the process, so this count holds when no earlier case has
  // recorded a session in it.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].format.channels, 2);
  EXPECT_EQ(sessions[0].format.sample_rate, 44100);
  EXPECT_EQ(sessions[0].format.bits_per_sample, 16);
  EXPECT_TRUE(sessions[0].data == short_samples_);
}

TEST_F(SoundPlayer, SecondPlayCutsTheFirst) {
  const std::string first = WriteWav("long.wav", simple_wav(1, 16000, 16, long_samples_));
  const std::string second = WriteWav("short.wav", simple_wav(2, 44100, 16, short_samples_));
  HoldWrites();
  ASSERT_TRUE(play_sound(first.c_str()));
  // Once a write is counted, the player is waiting inside it, so the flag can be cleared: the
  // first sound stays held while the second one's writes pass straight through.
  ASSERT_TRUE(journal().WaitFor([] { return journal().writes >= 1; }));
  {
    std::lock_guard<std::mutex> lock(journal().mutex);
    journal().hold_writes = false;
  }
  // The first sound is held inside a write; the new request interrupts it.
  ASSERT_TRUE(play_sound(second.c_str()));
  ASSERT_TRUE(journal().WaitFor(
      [] { return journal().sessions.size() == 2 && journal().sessions[1].closed; }));
  const auto sessions = Sessions();
  EXPECT_TRUE(sessions[0].closed);
  // Also guards std::equal below, which would read past long_samples_ if more bytes than that had
  // been recorded.
  ASSERT_LT(sessions[0].data.size(), long_samples_.size());
  EXPECT_TRUE(std::equal(sessions[0].data.begin(), sessions[0].data.end(), long_samples_.begin()));
  EXPECT_EQ(sessions[1].format.channels, 2);
  EXPECT_TRUE(sessions[1].data == short_samples_);
}

TEST_F(SoundPlayer, EmptyPathStopsThePlayingSound) {
  const std::string path = WriteWav("long.wav", simple_wav(1, 16000, 16, long_samples_));
  // The cast gives both list elements the same type; null and an empty text must act alike.
  for (const char* stop : {static_cast<const char*>(nullptr), ""}) {
    HoldWrites();
    const size_t before = Sessions().size();
    ASSERT_TRUE(play_sound(path.c_str()));
    ASSERT_TRUE(journal().WaitFor(
        [&] { return journal().sessions.size() == before + 1 && journal().writes >= 1; }));
    // Returns once the player has stopped: the sound is closed by then.
    EXPECT_TRUE(play_sound(stop));
    // Copied before the lock below is taken, because Sessions() locks the same mutex.
    const auto sessions = Sessions();
    ASSERT_EQ(sessions.size(), before + 1);
    EXPECT_TRUE(sessions.back().closed);
    EXPECT_LT(sessions.back().data.size(), long_samples_.size());
    std::lock_guard<std::mutex> lock(journal().mutex);
    // Otherwise the next round would find writes >= 1 left over from this sound and could go on
    // before the new one has written anything.
    journal().writes = 0;
  }
  // A stop with nothing playing is harmless, and a later sound starts a new player.
  EXPECT_TRUE(play_sound(nullptr));
  {
    std::lock_guard<std::mutex> lock(journal().mutex);
    journal().hold_writes = false;
  }
  const std::string short_path = WriteWav("short.wav", simple_wav(2, 44100, 16, short_samples_));
  ASSERT_TRUE(play_sound(short_path.c_str()));
  // Two sessions come from the loop, the third is this sound.
  ASSERT_TRUE(journal().WaitFor(
      [] { return journal().sessions.size() == 3 && journal().sessions.back().closed; }));
  EXPECT_TRUE(Sessions().back().data == short_samples_);
}

TEST_F(SoundPlayer, RefusedFilesLeaveThePlayingSoundAlone) {
  const std::string good = WriteWav("long.wav", simple_wav(1, 16000, 16, long_samples_));
  Bytes past_end;
  put_chunk(past_end, "fmt ", fmt_body(1, 1, 8000, 8));
  // Declares 100000 bytes but holds only 100.
  put_chunk(past_end, "data", pattern(100, 0), 100000);
  const std::string refused[] = {
      folder_.file("missing.wav"),
      WriteWav("truncated.wav", Bytes{'R', 'I', 'F', 'F', 4, 0}),
      WriteWav("past_end.wav", riff(past_end)),
      WriteWav("float.wav",
               [] {
                 Bytes chunks;
                 put_chunk(chunks, "fmt ", fmt_body(3, 1, 8000, 32));
                 // 64 bytes are 16 whole frames of 32-bit mono, which leaves the float tag as the
                 // reason to refuse.
                 put_chunk(chunks, "data", pattern(64, 0));
                 return riff(chunks);
               }()),
  };
  HoldWrites();
  ASSERT_TRUE(play_sound(good.c_str()));
  ASSERT_TRUE(journal().WaitFor([] { return journal().writes >= 1; }));
  // The refusal must come back from the call itself, before the running player is touched.
  for (const std::string& path : refused) EXPECT_FALSE(play_sound(path.c_str())) << path;
  const auto sessions = Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  // The good sound is still held in its write, so only an interrupt could have led to its close.
  EXPECT_FALSE(sessions[0].closed);
  std::lock_guard<std::mutex> lock(journal().mutex);
  EXPECT_FALSE(journal().interrupted);
}

TEST(SoundPlayerDevice, PlaysSilentlyWithoutSoundDevice) {
  // The real output: where there is no device (or no ALSA) nothing is heard and nothing
  // is reported; where there is one, 50 ms of silence plays.
  ProgramFolder folder;
  // 0x80 is the middle of the unsigned 8-bit range, hence silence; 400 frames at 8000 a second
  // last 50 ms.
  const Bytes silence(400, 0x80);
  const Bytes image = simple_wav(1, 8000, 8, silence);
  folder.write_file("trade.wav", std::string(image.begin(), image.end()));
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(play_sound(folder.file("trade.wav").c_str()));
  // Returns once the player has stopped, so anything its thread printed is in the capture read
  // next.
  EXPECT_TRUE(play_sound(nullptr));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(SoundPlayerDevice, AlsaOutputOpensOnlyWithDevice) {
  ::testing::internal::CaptureStderr();
  auto output = make_alsa_sound_output();
  const PcmFormat format{1, 8000, 8};
  // Either branch can pass: the machine that runs the test decides which one applies.
  if (output->Open(format)) {
    const Bytes silence(400, 0x80);
    // With 8-bit mono a frame is one byte, so the byte count serves as the frame count.
    EXPECT_TRUE(output->Write(silence.data(), silence.size()));
    output->Close();
  } else {
    // Nothing to write to: a write is refused, and closing is harmless.
    const uint8_t sample = 0x80;
    EXPECT_FALSE(output->Write(&sample, 1));
    output->Close();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
