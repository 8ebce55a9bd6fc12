// AES (FIPS-197) with 128-, 192- and 256-bit keys, and the ECB buffer helpers used by the
// account-service channel.
//
// The account service deciphers with a standard AES, so every result here is exactly
// the FIPS-197 one. No padding and no chaining: the helpers treat a buffer as a run of
// independent 16-byte blocks.
#pragma once

#include <cstdint>

class AesCipher {
 public:
  // One 16-byte block as FIPS-197 lays it out: state[row][column]; byte i of a block is
  // row i % 4, column i / 4.
  using State = uint8_t[4][4];

  static constexpr int kBlockSize = 16;

  // key_size_index 0: 128-bit key (Nk 4, Nr 10); 1: 192-bit (Nk 6, Nr 12); any other
  // value: 256-bit (Nk 8, Nr 14). Copies Nk*4 bytes of key and expands them.
  AesCipher(int key_size_index, const uint8_t* key);
  ~AesCipher();
  AesCipher(const AesCipher&) = delete;
  AesCipher& operator=(const AesCipher&) = delete;

  // Enciphers one 16-byte block. in and out may be the same buffer. The object is not
  // changed, so one cipher may serve several threads at once.
  void EncryptBlock(const uint8_t* in, uint8_t* out) const;
  // Deciphers one 16-byte block. in and out may be the same buffer.
  void DecryptBlock(const uint8_t* in, uint8_t* out) const;

  int KeyWords() const { return nk_; }
  int Rounds() const { return nr_; }

  // The round steps, as FIPS-197 defines them. round selects a 16-byte round key.
  void AddRoundKey(State& state, int round) const;
  static void SubBytes(State& state);
  static void ShiftRows(State& state);
  static void MixColumns(State& state);
  static void InvSubBytes(State& state);
  static void InvShiftRows(State& state);
  static void InvMixColumns(State& state);

 private:
  void ExpandKey();

  int nb_ = 4;  // words per block
  int nk_;      // key words: 4, 6 or 8
  int nr_;      // rounds: 10, 12 or 14
  uint8_t key_[32] = {};
  uint8_t round_keys_[15 * 16] = {};  // (nr_ + 1) * 16 bytes in use
};

// Enciphers length / 16 whole blocks of source into the same positions of destination
// with AES-128 under the 16 bytes at key; a trailing partial block is left untouched in
// destination. source and destination may be the same buffer. Returns 0.
int aes_ecb_encrypt(const void* source, void* destination, int length, const uint8_t* key);
// The inverse of aes_ecb_encrypt, same rules. Returns 0.
int aes_ecb_decrypt(const void* source, void* destination, int length, const uint8_t* key);
