#include "common/sound_player.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "common/log.h"
#include "common/platform.h"
#include "common/thread_base.h"

// ---------------------------------------------------------------------------------------
// WAV parsing

namespace {

constexpr size_t kMaxWavFileBytes = 64u << 20;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool refuse(std::string* error, const std::string& reason) {
  if (error != nullptr) *error = reason;
  return false;
}

constexpr uint16_t kFormatPcm = 0x0001;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The PCM sub-format of the extensible format (its GUID in file byte order).
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool parse_fmt(const uint8_t* fmt, size_t size, PcmFormat* format, std::string* error) {
  if (size < 16) return refuse(error, "fmt chunk too short");
  const uint16_t tag = le16(fmt);
  bool pcm = tag == kFormatPcm;
  if (tag == kFormatExtensible && size >= 40) {
    pcm = std::memcmp(fmt + 24, kPcmSubFormat, sizeof(kPcmSubFormat)) == 0;
  }
  if (!pcm) return refuse(error, "not PCM (format " + std::to_string(tag) + ")");
  const int channels = le16(fmt + 2);
  const uint32_t rate = le32(fmt + 4);
  const int bits = le16(fmt + 14);
  if (channels < 1 || channels > 2) {
    return refuse(error, "unsupported channel count " + std::to_string(channels));
  }
  if (bits != 8 && bits != 16) {
    return refuse(error, "unsupported sample size " + std::to_string(bits));
  }
  if (rate == 0 || rate > 1000000) {
    return refuse(error, "unsupported sample rate " + std::to_string(rate));
  }
  format->channels = channels;
  format->sample_rate = static_cast<int>(rate);
  format->bits_per_sample = bits;
  return true;
}

}  // namespace

bool parse_wav(const uint8_t* data, size_t size, WavSound* out, std::string* error) {
  if (data == nullptr || size < 12) return refuse(error, "truncated RIFF header");
  if (std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    return refuse(error, "not a RIFF/WAVE file");
  }
  // Chunks are walked inside the RIFF body, and never past the bytes we have.
  const size_t end = std::min<uint64_t>(size, 8 + static_cast<uint64_t>(le32(data + 4)));
  if (end < 12) return refuse(error, "RIFF size too small");

  const uint8_t* fmt = nullptr;
  size_t fmt_size = 0;
  const uint8_t* samples = nullptr;
  size_t samples_size = 0;
  size_t offset = 12;
  while ((fmt == nullptr || samples == nullptr) && end - offset >= 8) {
    const uint8_t* header = data + offset;
    const size_t chunk_size = le32(header + 4);
    offset += 8;
    if (chunk_size > end - offset) {
      return refuse(error, "chunk \"" + std::string(reinterpret_cast<const char*>(header), 4) +
                               "\" runs past the end of the file");
    }
    if (std::memcmp(header, "fmt ", 4) == 0 && fmt == nullptr) {
      fmt = data + offset;
      fmt_size = chunk_size;
    } else if (std::memcmp(header, "data", 4) == 0 && samples == nullptr) {
      samples = data + offset;
      samples_size = chunk_size;
    }
    offset += chunk_size;
    // Chunks start on even offsets; the pad byte of the last chunk may be missing.
    if ((chunk_size & 1) != 0 && offset < end) ++offset;
  }
  if (fmt == nullptr) return refuse(error, "no fmt chunk");
  if (samples == nullptr) return refuse(error, "no data chunk");

  WavSound sound;
  if (!parse_fmt(fmt, fmt_size, &sound.format, error)) return false;
  const size_t frame_bytes = static_cast<size_t>(sound.format.FrameBytes());
  sound.samples.assign(samples, samples + samples_size / frame_bytes * frame_bytes);
  *out = std::move(sound);
  return true;
}

bool load_wav_file(const char* path, WavSound* out, std::string* error) {
  if (path == nullptr || *path == '\0') return refuse(error, "no file name");
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return refuse(error, std::strerror(errno));
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(file);
    return refuse(error, "not a regular file");
  }
  if (static_cast<uint64_t>(info.st_size) > kMaxWavFileBytes) {
    std::fclose(file);
    return refuse(error, "file too large");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  const size_t read = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  bytes.resize(read);
  return parse_wav(bytes.data(), bytes.size(), out, error);
}

// ---------------------------------------------------------------------------------------
// ALSA output, loaded at run time

namespace {

// The few ALSA calls the player needs, declared here so that nothing needs ALSA's
// headers to build or libasound to link. Values are those of ALSA's PCM interface.
struct AlsaApi {
  using Open = int (*)(void** pcm, const char* name, int stream, int mode);
  using SetParams = int (*)(void* pcm, int format, int access, unsigned channels, unsigned rate,
                            int soft_resample, unsigned latency_us);
  using Writei = long (*)(void* pcm, const void* buffer, unsigned long frames);
  using Recover = int (*)(void* pcm, int err, int silent);
  using Wait = int (*)(void* pcm, int timeout_ms);
  using Delay = int (*)(void* pcm, long* frames);
  using Drop = int (*)(void* pcm);
  using Close = int (*)(void* pcm);
  using ErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                const char* fmt, ...);
  using SetErrorHandler = int (*)(ErrorHandler handler);

  static constexpr int kStreamPlayback = 0;
  static constexpr int kNonBlock = 1;
  static constexpr int kFormatU8 = 1;
  static constexpr int kFormatS16Le = 2;
  static constexpr int kAccessRwInterleaved = 3;

  platform::SharedLibrary library;
  Open open = nullptr;
  SetParams set_params = nullptr;
  Writei writei = nullptr;
  Recover recover = nullptr;
  Wait wait = nullptr;
  Delay delay = nullptr;
  Drop drop = nullptr;
  Close close = nullptr;
};

// ALSA reports a missing device on standard error; the player stays silent instead.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

// Loads libasound once per process; null when it is missing or incomplete. The result is
// never freed (the player thread may use it until the process ends).
AlsaApi* alsa_api() {
  static AlsaApi* api = []() -> AlsaApi* {
    auto* loaded = new (std::nothrow) AlsaApi;
    if (loaded == nullptr || !loaded->library.Open("libasound.so.2")) {
      delete loaded;
      return nullptr;
    }
    const platform::SharedLibrary& lib = loaded->library;
    loaded->open = lib.Bind<AlsaApi::Open>("snd_pcm_open");
    loaded->set_params = lib.Bind<AlsaApi::SetParams>("snd_pcm_set_params");
    loaded->writei = lib.Bind<AlsaApi::Writei>("snd_pcm_writei");
    loaded->recover = lib.Bind<AlsaApi::Recover>("snd_pcm_recover");
    loaded->wait = lib.Bind<AlsaApi::Wait>("snd_pcm_wait");
    loaded->delay = lib.Bind<AlsaApi::Delay>("snd_pcm_delay");
    loaded->drop = lib.Bind<AlsaApi::Drop>("snd_pcm_drop");
    loaded->close = lib.Bind<AlsaApi::Close>("snd_pcm_close");
    auto set_handler = lib.Bind<AlsaApi::SetErrorHandler>("snd_lib_error_set_handler");
    if (!loaded->open || !loaded->set_params || !loaded->writei || !loaded->recover ||
        !loaded->wait || !loaded->delay || !loaded->drop || !loaded->close) {
      delete loaded;
      return nullptr;
    }
    if (set_handler) set_handler(&quiet_alsa_errors);
    return loaded;
  }();
  return api;
}

// Plays through ALSA's "default" device. The device is opened non-blocking, so a busy or
// stalled device can hold the player for a bounded time only.
class AlsaOutput : public SoundOutput {
 public:
  ~AlsaOutput() override { Close(); }

  bool Open(const PcmFormat& format) override {
    Close();
    interrupted_ = false;
    api_ = alsa_api();
    if (api_ == nullptr) return false;
    if (api_->open(&pcm_, "default", AlsaApi::kStreamPlayback, AlsaApi::kNonBlock) < 0) {
      pcm_ = nullptr;
      return false;
    }
    const int sample_format =
        format.bits_per_sample == 8 ? AlsaApi::kFormatU8 : AlsaApi::kFormatS16Le;
    if (api_->set_params(pcm_, sample_format, AlsaApi::kAccessRwInterleaved,
                         static_cast<unsigned>(format.channels),
                         static_cast<unsigned>(format.sample_rate), 1, kLatencyUs) < 0) {
      Close();
      return false;
    }
    format_ = format;
    return true;
  }

  bool Write(const uint8_t* data, size_t frames) override {
    if (pcm_ == nullptr) return false;
    const size_t frame_bytes = static_cast<size_t>(format_.FrameBytes());
    int idle_waits = 0;
    while (frames > 0) {
      if (interrupted_) return false;
      long written = api_->writei(pcm_, data, frames);
      if (written == -EAGAIN) {
        // No room yet: wait a little, but give up on a device that never takes more.
        if (api_->wait(pcm_, kWaitMs) == 0 && ++idle_waits > kMaxIdleWaits) return false;
        continue;
      }
      if (written < 0) {
        if (api_->recover(pcm_, static_cast<int>(written), 1) < 0) return false;
        continue;
      }
      idle_waits = 0;
      data += static_cast<size_t>(written) * frame_bytes;
      frames -= static_cast<size_t>(written);
    }
    return true;
  }

  int PendingMs() override {
    if (pcm_ == nullptr || format_.sample_rate <= 0) return 0;
    long frames = 0;
    if (api_->delay(pcm_, &frames) < 0 || frames <= 0) return 0;
    return static_cast<int>(frames * 1000 / format_.sample_rate);
  }

  void Close() override {
    if (pcm_ == nullptr) return;
    api_->drop(pcm_);
    api_->close(pcm_);
    pcm_ = nullptr;
  }

  void Interrupt() override { interrupted_ = true; }

 private:
  static constexpr unsigned kLatencyUs = 100000;
  static constexpr int kWaitMs = 20;
  static constexpr int kMaxIdleWaits = 100;  // about two seconds without progress

  AlsaApi* api_ = nullptr;
  void* pcm_ = nullptr;
  PcmFormat format_;
  std::atomic<bool> interrupted_{false};
};

// ---------------------------------------------------------------------------------------
// The player thread

// Length of one write: the player looks for a newer request between writes.
constexpr int kChunkMs = 20;
// How long the end of a sound may still be heard after the last write, beyond what the
// output reports.
constexpr int kTailSlackMs = 500;

class SoundPlayerThread : public ThreadBase {
 public:
  explicit SoundPlayerThread(std::unique_ptr<SoundOutput> output)
      : ThreadBase("sound player"), output_(std::move(output)) {}

  // Any thread: replaces the pending sound and cuts the one playing. Takes mutex_.
  void Submit(std::shared_ptr<const WavSound> sound) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_ = std::move(sound);
      output_->Interrupt();
    }
    cv_.notify_all();
  }

  // Any thread but the player's: cuts the sound and waits for the thread's end.
  int Stop() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      SetStop();
      output_->Interrupt();
    }
    cv_.notify_all();
    return ThreadBase::Stop();
  }

  void Run() override {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return pending_ != nullptr || IsStopRequested(); });
      if (IsStopRequested()) break;
      std::shared_ptr<const WavSound> sound = std::move(pending_);
      pending_.reset();
      lock.unlock();
      Play(*sound);
      lock.lock();
    }
  }

 private:
  // A newer sound or a stop is waiting. Takes mutex_.
  bool Superseded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_ != nullptr || IsStopRequested();
  }

  void Play(const WavSound& sound) {
    const size_t total = sound.Frames();
    if (total == 0) return;
    if (!output_->Open(sound.format)) return;
    // A request that came while opening may have had its interruption cleared by Open.
    if (Superseded()) {
      output_->Close();
      return;
    }
    const size_t frame_bytes = static_cast<size_t>(sound.format.FrameBytes());
    const size_t chunk =
        std::max<size_t>(1, static_cast<size_t>(sound.format.sample_rate) * kChunkMs / 1000);
    size_t done = 0;
    while (done < total) {
      const size_t frames = std::min(chunk, total - done);
      if (!output_->Write(sound.samples.data() + done * frame_bytes, frames)) break;
      done += frames;
      if (Superseded()) break;
    }
    if (done == total) WaitForTail();
    output_->Close();
  }

  // Lets the written end of a sound be heard, unless a newer request comes first.
  void WaitForTail() {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(output_->PendingMs() + kTailSlackMs);
    std::unique_lock<std::mutex> lock(mutex_);
    while (pending_ == nullptr && !IsStopRequested()) {
      const int pending_ms = output_->PendingMs();
      if (pending_ms <= 0 || std::chrono::steady_clock::now() >= deadline) break;
      cv_.wait_for(lock, std::chrono::milliseconds(std::min(pending_ms, kChunkMs)));
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::shared_ptr<const WavSound> pending_;  // guarded by mutex_
  std::unique_ptr<SoundOutput> output_;      // used by the player thread; Interrupt under mutex_
};

// The player's process-wide state. Allocated once and never destroyed: the player thread
// may still run while static destructors run at exit.
struct PlayerControl {
  std::mutex calls;  // serialises play_sound and set_sound_output_factory
  SoundPlayerThread* thread = nullptr;
  SoundOutputFactory factory = nullptr;
};

PlayerControl& control() {
  static PlayerControl* instance = new PlayerControl;
  return *instance;
}

bool stop_player() {
  PlayerControl& c = control();
  std::lock_guard<std::mutex> lock(c.calls);
  if (c.thread != nullptr) {
    c.thread->Stop();
    delete c.thread;
    c.thread = nullptr;
  }
  return true;
}

bool submit(std::shared_ptr<const WavSound> sound) {
  PlayerControl& c = control();
  std::lock_guard<std::mutex> lock(c.calls);
  if (c.thread == nullptr) {
    std::unique_ptr<SoundOutput> output = c.factory ? c.factory() : make_alsa_sound_output();
    if (output == nullptr) return false;
    auto* thread = new SoundPlayerThread(std::move(output));
    if (!thread->Start()) {
      delete thread;
      return false;
    }
    c.thread = thread;
  }
  c.thread->Submit(std::move(sound));
  return true;
}

}  // namespace

std::unique_ptr<SoundOutput> make_alsa_sound_output() { return std::make_unique<AlsaOutput>(); }

bool play_sound(const char* path) {
  // Adapters call this from broker callbacks: nothing may escape.
  try {
    if (path == nullptr || *path == '\0') return stop_player();
    auto sound = std::make_shared<WavSound>();
    std::string error;
    if (!load_wav_file(path, sound.get(), &error)) {
      print_log("play_sound refused %s: %s", path, error.c_str());
      return false;
    }
    return submit(std::move(sound));
  } catch (const std::exception& e) {
    print_log("play_sound failed: %s", e.what());
    return false;
  }
}

void set_sound_output_factory(SoundOutputFactory factory) {
  PlayerControl& c = control();
  std::lock_guard<std::mutex> lock(c.calls);
  c.factory = factory;
}
