// Secrets at rest (stored broker passwords, auth codes): a sealed value is
// "g1:" + base64(nonce[12] | ciphertext | tag[16]) of AES-256-GCM under the installation's
// key, with the dataset's and the field's names as associated data, so a value copied
// into another field or another table does not open. Every value gets a fresh nonce.
//
// The key is 32 random bytes in "corvane.key" in the program's folder (mode 0600),
// created on the first seal and never replaced: a missing key is reported, never
// silently made anew while sealed values wait for it.
//
// GUI thread only (the sealer keeps the key and what it has reported).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "terminal/data/dataset.h"

namespace terminal {

// "corvane.key" in the program's folder.
std::string default_key_path();

bool is_sealed(std::string_view value);

class SecretSealer {
 public:
  explicit SecretSealer(std::string key_path = default_key_path());

  // Seals plain for dataset.field, creating the key file on first use. false (and
  // *error) when there is no key and none can be made.
  bool seal(std::string_view dataset, std::string_view field, std::string_view plain,
            std::string* sealed, std::string* error = nullptr);
  // The plain text of a sealed value; nullopt (and *error) when the key is missing or
  // damaged, or the value was altered, moved or sealed under another key.
  std::optional<std::string> open(std::string_view dataset, std::string_view field,
                                  std::string_view sealed, std::string* error = nullptr);

  // Where failures to open are reported, each sealed value once (a system-log row).
  void set_reporter(std::function<void(const std::string&)> reporter) {
    reporter_ = std::move(reporter);
  }
  // Opens and, on failure, reports once per value; nullopt when it does not open.
  std::optional<std::string> open_or_report(std::string_view dataset, std::string_view field,
                                            std::string_view sealed);

  const std::string& key_path() const { return key_path_; }
  // Whether seal may make the key file when it is missing (it may by default). Forbidden
  // while sealed values wait for a missing key: a new key would leave them unopenable for
  // good, so making one is the user's choice.
  void allow_new_key(bool allowed) { new_key_allowed_ = allowed; }
  // No key loaded and no key file at key_path.
  bool key_missing() const;

 private:
  // Loads the key (creates it when create is set and the file is missing).
  bool load_key(bool create, std::string* error);

  std::string key_path_;
  std::optional<std::array<unsigned char, 32>> key_;
  std::function<void(const std::string&)> reporter_;
  std::set<std::string> reported_;
  bool new_key_allowed_ = true;
};

// Binds a secret field of a dataset: typed text is sealed before it is stored (a text
// longer than max_gbk_bytes once in the broker's GBK is refused, naming the limit); an
// empty text stores an empty value; the grid shows a mask for a value that opens, and
// nothing, reported once, for one that does not. The sealer must outlive the dataset's
// use of the handlers.
void bind_secret_field(Dataset& dataset, std::string_view field, SecretSealer& sealer,
                       size_t max_gbk_bytes);
// The plain text of the current row's secret field ("" for an empty value); nullopt when
// it does not open (reported once).
std::optional<std::string> secret_value(const Dataset& dataset, std::string_view field,
                                        SecretSealer& sealer);

}  // namespace terminal
