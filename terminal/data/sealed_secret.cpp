/*
 * Seals short texts and opens them again, loading the key from its file when it is first needed
 * and keeping it in memory. Sealing may create that file; opening never does. The dataset handlers
 * sit on top: typed text is checked, sealed and stored, and the grid only learns whether the value
 * opens, while secret_value hands out the plain text. Both sides build the associated data from
 * the same dataset and field names, so renaming either makes the values stored under it
 * unopenable.
 */
#include "terminal/data/sealed_secret.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/gbk.h"
#include "common/platform.h"

namespace terminal {

namespace {

constexpr std::string_view kPrefix = "g1:";
// Twelve bytes is the default nonce length of GCM in OpenSSL, so no call sets it.
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;
constexpr const char* kMask = "******";

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters, and a short last group is filled with '=': the single byte
// 0x4D gives "TQ==".
std::string base64_encode(const unsigned char* data, size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (i + 2 < n) v |= data[i + 2];
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < n ? kBase64[(v >> 6) & 63] : '=';
    out += i + 2 < n ? kBase64[v & 63] : '=';
  }
  return out;
}

// On false, out may hold the groups decoded so far. An empty text decodes to an empty value.
bool base64_decode(std::string_view text, std::string* out) {
  if (text.size() % 4 != 0) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t v = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      // strchr would also find the table's closing NUL, so a NUL in the text is ruled out first.
      const char* p = c ? std::strchr(kBase64, c) : nullptr;
      // Padding counts only as the third or fourth character of the last group; the check below
      // refuses anything but '=' after it.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
        v <<= 6;
        continue;
      }
      if (!p || pad) return false;
      v = (v << 6) | static_cast<uint32_t>(p - kBase64);
    }
    // Bits under the padding must be zero: one value has exactly one text.
    if ((pad == 2 && (v & 0xFFFF) != 0) || (pad == 1 && (v & 0xFF) != 0)) return false;
    // "TQ==" gives v = 0x4D0000 and one byte, 0x4D; "TR==" gives 0x4D1000 and was refused above.
    out->push_back(static_cast<char>(v >> 16));
    if (pad < 2) out->push_back(static_cast<char>((v >> 8) & 0xFF));
    if (pad < 1) out->push_back(static_cast<char>(v & 0xFF));
  }
  return true;
}

std::string associated_data(std::string_view dataset, std::string_view field) {
  std::string ad(dataset);
  // The NUL keeps the two names apart: without it "ab" with "c" and "a" with "bc" would give the
  // same data.
  ad += '\0';
  ad += field;
  return ad;
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

bool read_key(const std::string& path, std::array<unsigned char, 32>* key, bool* missing,
              std::string* error) {
  // A symbolic link in the file's place fails with an error other than ENOENT, so it does not
  // count as missing and no key is made.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *missing = errno == ENOENT;
    *error = "密钥文件" + path +
             (*missing ? "不存在" : std::string("无法打开: ") + std::strerror(errno));
    return false;
  }
  // One byte more than a key, so that a longer file reads as 33 bytes and is refused instead of
  // being cut to 32.
  unsigned char buf[33];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n != 32) {
    *error = "密钥文件" + path + "已损坏";
    return false;
  }
  std::memcpy(key->data(), buf, 32);
  return true;
}

// Writes 32 fresh random bytes to path unless it exists: a temporary is written, synced
// and linked to the name, which fails rather than replace a key another process made.
bool create_key(const std::string& path, std::string* error) {
  unsigned char key[32];
  size_t got = 0;
  // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop goes on
  // until all 32 are there.
  while (got < sizeof key) {
    ssize_t n = getrandom(key + got, sizeof key - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = std::string("无法取得随机数: ") + std::strerror(errno);
      return false;
    }
    got += static_cast<size_t>(n);
  }
  std::string temp = path + ".XXXXXX";
  // mkostemp writes the chosen name into temp. The file lies beside path because a hard link
  // cannot cross file systems.
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = "无法创建密钥文件" + path + ": " + std::strerror(errno);
    return false;
  }
  // The content is synced before the link is made, so the final name never stands for a
  // half-written key.
  bool ok = fchmod(fd, 0600) == 0 &&
            ::write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) && fsync(fd) == 0;
  // close comes first in the condition so that it runs even when an earlier step failed.
  ok = ::close(fd) == 0 && ok;
  int link_errno = 0;
  // EEXIST counts as success below: another process made the key first, and load_key then reads
  // that one.
  if (ok && ::link(temp.c_str(), path.c_str()) != 0) link_errno = errno;
  ::unlink(temp.c_str());
  OPENSSL_cleanse(key, sizeof key);
  if (!ok || (link_errno != 0 && link_errno != EEXIST)) {
    *error = "无法写入密钥文件" + path + ": " + std::strerror(link_errno ? link_errno : errno);
    return false;
  }
  // Syncing the folder makes the new name itself last through a crash; a failure here is ignored.
  // Without a '/' in path, rfind gives npos, npos + 1 is 0, and "." is opened.
  std::string folder = path.substr(0, path.rfind('/') + 1);
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

std::string default_key_path() { return module_dir() + "corvane.key"; }

bool is_sealed(std::string_view value) { return value.substr(0, kPrefix.size()) == kPrefix; }

SecretSealer::SecretSealer(std::string key_path) : key_path_(std::move(key_path)) {}

// Only a missing file can lead to a new key; one that is damaged or can't be opened fails,
// whatever create says.
bool SecretSealer::load_key(bool create, std::string* error) {
  if (key_) return true;
  std::array<unsigned char, 32> key{};
  bool missing = false;
  if (!read_key(key_path_, &key, &missing, error)) {
    if (!missing || !create) return false;
    if (!new_key_allowed_) {
      *error += "，已保存的密码要用它才能打开: 找回该文件后重新启动，或在启动时选择生成新密钥";
      return false;
    }
    // The key is read back from the file, not taken from create_key, so processes that start
    // together end up with the same one.
    if (!create_key(key_path_, error) || !read_key(key_path_, &key, &missing, error)) return false;
  }
  key_ = key;
  return true;
}

// lstat does not follow links, so a dangling link counts as present, in line with read_key.
bool SecretSealer::key_missing() const {
  struct stat st {};
  return !key_ && ::lstat(key_path_.c_str(), &st) != 0 && errno == ENOENT;
}

bool SecretSealer::seal(std::string_view dataset, std::string_view field, std::string_view plain,
                        std::string* sealed, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!load_key(true, error)) return false;
  unsigned char nonce[kNonce];
  if (getrandom(nonce, sizeof nonce, 0) != static_cast<ssize_t>(sizeof nonce)) {
    *error = "无法取得随机数";
    return false;
  }
  std::string ad = associated_data(dataset, field);
  // Nonce, ciphertext and tag share one buffer, and GCM keeps the text's length: 8 bytes of plain
  // make 12 + 8 + 16 = 36, which is 48 characters of base64 and 51 with the prefix.
  std::string out(kNonce + plain.size() + kTag, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  std::memcpy(bytes, nonce, kNonce);
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The update with a null output only feeds in the associated data, which must come before the
  // text. The tag can be fetched only after the final call.
  bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_->data(), nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(ad.data()),
                        static_cast<int>(ad.size())) == 1 &&
      EVP_EncryptUpdate(ctx.get(), bytes + kNonce, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), bytes + kNonce + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, bytes + kNonce + plain.size()) ==
          1;
  if (!ok) {
    *error = "加密失败";
    return false;
  }
  *sealed = std::string(kPrefix) + base64_encode(bytes, out.size());
  OPENSSL_cleanse(out.data(), out.size());
  return true;
}

std::optional<std::string> SecretSealer::open(std::string_view dataset, std::string_view field,
                                              std::string_view sealed, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  std::string raw;
  // At least 28 bytes are needed, so the subtraction for n below cannot wrap; exactly 28 is a
  // sealed empty text.
  if (!is_sealed(sealed) || !base64_decode(sealed.substr(kPrefix.size()), &raw) ||
      raw.size() < kNonce + kTag) {
    *error = "不是加密保存的值";
    return std::nullopt;
  }
  if (!load_key(false, error)) return std::nullopt;
  auto* bytes = reinterpret_cast<unsigned char*>(raw.data());
  size_t n = raw.size() - kNonce - kTag;
  std::string ad = associated_data(dataset, field);
  std::string plain(n, '\0');
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The final call compares the tag. Until it succeeds the decrypted bytes are unverified, so a
  // failure wipes them and returns none.
  bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_->data(), bytes) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(ad.data()),
                        static_cast<int>(ad.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                        bytes + kNonce, static_cast<int>(n)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, bytes + kNonce + n) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) ==
          1;
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    *error = "加密保存的值无法解开(已被改动、移动或不是本机的密钥)";
    return std::nullopt;
  }
  return plain;
}

std::optional<std::string> SecretSealer::open_or_report(std::string_view dataset,
                                                        std::string_view field,
                                                        std::string_view sealed) {
  std::string error;
  std::optional<std::string> plain = open(dataset, field, sealed, &error);
  // The sealed text is remembered even when no reporter is set, so set the reporter before the
  // first open.
  if (!plain && reported_.insert(std::string(sealed)).second && reporter_) {
    reporter_(std::string(dataset) + "." + std::string(field) + ": " + error);
  }
  return plain;
}

void bind_secret_field(Dataset& dataset, std::string_view field, SecretSealer& sealer,
                       size_t max_gbk_bytes) {
  dataset.set_set_text(field, [&sealer, max_gbk_bytes](Dataset& ds, int f, std::string_view text,
                                                       std::string* error) {
    // Clearing a field needs no key, so it works while the key file is missing.
    if (text.empty()) return ds.set_value(f, std::string());
    if (!first_outside_gbk(text).empty()) {  // the character is not named: it is a secret's
      *error = ds.field(f).title() + "含有GBK无法表示的字符，发出时会被改掉，请改用其他字符";
      return false;
    }
    // The limit counts GBK bytes, not characters: six Chinese characters take 12.
    if (utf8_to_gbk(text).size() > max_gbk_bytes) {
      *error = ds.field(f).title() + "最多" + std::to_string(max_gbk_bytes) + "个字节";
      return false;
    }
    std::string sealed;
    if (!sealer.seal(ds.name(), ds.field(f).name, text, &sealed, error)) return false;
    return ds.set_value(f, std::move(sealed));
  });
  dataset.set_get_text(field, [&sealer](const Dataset& ds, const Value& v, int f) -> std::string {
    const auto* s = std::get_if<std::string>(&v);
    if (!s || s->empty()) return std::string();
    // The value is really opened each time, and the mask has a fixed length, so it does not show
    // how long the secret is.
    return sealer.open_or_report(ds.name(), ds.field(f).name, *s) ? kMask : "";
  });
}

std::optional<std::string> secret_value(const Dataset& dataset, std::string_view field,
                                        SecretSealer& sealer) {
  const Value& v = dataset.value(field);
  const auto* s = std::get_if<std::string>(&v);
  // An empty or non-text value gives "", which callers can tell from the nullopt of one that fails
  // to open.
  if (!s || s->empty()) return std::string();
  int f = dataset.field_index(field);
  return sealer.open_or_report(dataset.name(), dataset.field(f).name, *s);
}

}  // namespace terminal
