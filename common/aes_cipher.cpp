/*
 * Encrypts and decrypts 16-byte blocks with AES under 128, 192 or 256-bit keys, and offers ECB
 * helpers over whole buffers with a 128-bit key. The substitution tables are computed at compile
 * time. The constructor expands the key once into round_keys_, which both directions then only
 * read. Each block is copied into a local 4x4 state, taken through the rounds and copied out, and
 * decryption applies the inverse steps with the round keys in reverse order.
 */
#include "common/aes_cipher.h"

#include <string.h>  // explicit_bzero

#include <array>
#include <cstring>

namespace {

// Multiplication by x in GF(2^8) modulo the AES polynomial x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t xtime(uint8_t a) {
  // The shift can set bit 8, which the cast drops; 0x1b is the rest of the polynomial and makes up
  // for it. So 0x57 gives 0xae, and 0xae gives 0x5c ^ 0x1b = 0x47.
  return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0x00));
}

// Adds (XORs) a times x^n for each set bit n of b. For 0x57 times 0x13, bits 0, 1 and 4 are set:
// 0x57 ^ 0xae ^ 0x07 = 0xfe.
constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b != 0) {
    if (b & 1) product ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return product;
}

// The S-box is built from its definition (multiplicative inverse, then the affine map)
// at compile time, so no hand-typed table can carry a wrong byte.
constexpr std::array<uint8_t, 256> make_sbox() {
  std::array<uint8_t, 256> box{};
  for (int value = 0; value < 256; ++value) {
    // Zero has no inverse and keeps 0 here, so its entry is the affine constant 0x63 alone.
    uint8_t inverse = 0;
    for (int candidate = 1; candidate < 256 && value != 0; ++candidate) {
      if (gf_mul(static_cast<uint8_t>(value), static_cast<uint8_t>(candidate)) == 1) {
        inverse = static_cast<uint8_t>(candidate);
        break;
      }
    }
    uint8_t s = inverse;
    uint8_t result = 0x63;
    // XORs the inverse with itself rotated left by 1 to 4 bits. For value 1 the inverse is 1, the
    // rotations add up to 0x1f, and 0x1f ^ 0x63 gives 0x7c.
    for (int shift = 0; shift < 5; ++shift) {
      result ^= static_cast<uint8_t>((s << shift) | (s >> (8 - shift)));
    }
    box[value] = result;
  }
  return box;
}

// Fills every entry exactly once, because the S-box is a permutation of the 256 byte values.
constexpr std::array<uint8_t, 256> make_inverse(const std::array<uint8_t, 256>& box) {
  std::array<uint8_t, 256> inverse{};
  for (int value = 0; value < 256; ++value) inverse[box[value]] = static_cast<uint8_t>(value);
  return inverse;
}

constexpr std::array<uint8_t, 256> kSbox = make_sbox();
constexpr std::array<uint8_t, 256> kInvSbox = make_inverse(kSbox);
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xed && kSbox[0xff] == 0x16, "AES S-box");

void load_state(AesCipher::State& state, const uint8_t* in) {
  // The state is filled column by column: in[6] goes to row 2, column 1.
  for (int i = 0; i < AesCipher::kBlockSize; ++i) state[i % 4][i / 4] = in[i];
}

void store_state(const AesCipher::State& state, uint8_t* out) {
  for (int i = 0; i < AesCipher::kBlockSize; ++i) out[i] = state[i % 4][i / 4];
}

}  // namespace

// Index 0 reads 16 key bytes, 1 reads 24, and any other value reads 32; key must hold that many.
AesCipher::AesCipher(int key_size_index, const uint8_t* key) {
  if (key_size_index == 0) {
    nk_ = 4;
    nr_ = 10;
  } else if (key_size_index == 1) {
    nk_ = 6;
    nr_ = 12;
  } else {
    nk_ = 8;
    nr_ = 14;
  }
  std::memcpy(key_, key, static_cast<size_t>(nk_) * 4);
  ExpandKey();
}

AesCipher::~AesCipher() {
  // Keys of the account-service channel are secrets: leave none behind in freed memory.
  explicit_bzero(key_, sizeof(key_));
  // The schedule has to be wiped as well, since it begins with a copy of the key.
  explicit_bzero(round_keys_, sizeof(round_keys_));
}

void AesCipher::ExpandKey() {
  // One four-word round key per round plus the one added before the first: 44 words for 10 rounds,
  // 60 for 14.
  const int total_words = nb_ * (nr_ + 1);
  std::memcpy(round_keys_, key_, static_cast<size_t>(nk_) * 4);
  uint8_t rcon = 0x01;
  for (int i = nk_; i < total_words; ++i) {
    uint8_t word[4];
    std::memcpy(word, &round_keys_[(i - 1) * 4], 4);
    if (i % nk_ == 0) {
      // RotWord, SubWord, then Rcon on the first byte.
      const uint8_t first = word[0];
      word[0] = static_cast<uint8_t>(kSbox[word[1]] ^ rcon);
      word[1] = kSbox[word[2]];
      word[2] = kSbox[word[3]];
      word[3] = kSbox[first];
      // Doubling in the field rather than a plain shift: a 128-bit key uses ten constants, and
      // after 0x80 come 0x1b and 0x36.
      rcon = xtime(rcon);
    } else if (nk_ > 6 && i % nk_ == 4) {
      // Only 256-bit keys get this extra substitution, halfway through each group of eight words,
      // as at i = 12.
      for (uint8_t& b : word) b = kSbox[b];
    }
    for (int j = 0; j < 4; ++j) {
      round_keys_[i * 4 + j] = static_cast<uint8_t>(round_keys_[(i - nk_) * 4 + j] ^ word[j]);
    }
  }
}

void AesCipher::AddRoundKey(State& state, int round) const {
  // Round n starts at byte 16 * n, and its bytes run down the columns just as load_state lays out
  // the state.
  const uint8_t* round_key = &round_keys_[round * kBlockSize];
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) state[r][c] ^= round_key[c * 4 + r];
  }
}

void AesCipher::SubBytes(State& state) {
  for (auto& row : state) {
    for (uint8_t& b : row) b = kSbox[b];
  }
}

void AesCipher::InvSubBytes(State& state) {
  for (auto& row : state) {
    for (uint8_t& b : row) b = kInvSbox[b];
  }
}

// Row r rotates left by r positions.
void AesCipher::ShiftRows(State& state) {
  for (int r = 1; r < 4; ++r) {
    uint8_t row[4];
    // Built in a separate row, because writing in place would overwrite bytes still to be moved.
    for (int c = 0; c < 4; ++c) row[c] = state[r][(c + r) % 4];
    std::memcpy(state[r], row, 4);
  }
}

void AesCipher::InvShiftRows(State& state) {
  for (int r = 1; r < 4; ++r) {
    uint8_t row[4];
    // The ShiftRows index now sits on the writing side, which turns each row back to the right.
    for (int c = 0; c < 4; ++c) row[(c + r) % 4] = state[r][c];
    std::memcpy(state[r], row, 4);
  }
}

void AesCipher::MixColumns(State& state) {
  for (int c = 0; c < 4; ++c) {
    // The old column is saved first, since all four results need it. xtime(a) ^ a is three times
    // a; the column db 13 53 45 becomes 8e 4d a1 bc.
    const uint8_t a0 = state[0][c], a1 = state[1][c], a2 = state[2][c], a3 = state[3][c];
    state[0][c] = static_cast<uint8_t>(xtime(a0) ^ (xtime(a1) ^ a1) ^ a2 ^ a3);
    state[1][c] = static_cast<uint8_t>(a0 ^ xtime(a1) ^ (xtime(a2) ^ a2) ^ a3);
    state[2][c] = static_cast<uint8_t>(a0 ^ a1 ^ xtime(a2) ^ (xtime(a3) ^ a3));
    state[3][c] = static_cast<uint8_t>((xtime(a0) ^ a0) ^ a1 ^ a2 ^ xtime(a3));
  }
}

void AesCipher::InvMixColumns(State& state) {
  for (int c = 0; c < 4; ++c) {
    const uint8_t a0 = state[0][c], a1 = state[1][c], a2 = state[2][c], a3 = state[3][c];
    state[0][c] = static_cast<uint8_t>(gf_mul(a0, 0x0e) ^ gf_mul(a1, 0x0b) ^ gf_mul(a2, 0x0d) ^
                                       gf_mul(a3, 0x09));
    state[1][c] = static_cast<uint8_t>(gf_mul(a0, 0x09) ^ gf_mul(a1, 0x0e) ^ gf_mul(a2, 0x0b) ^
                                       gf_mul(a3, 0x0d));
    state[2][c] = static_cast<uint8_t>(gf_mul(a0, 0x0d) ^ gf_mul(a1, 0x09) ^ gf_mul(a2, 0x0e) ^
                                       gf_mul(a3, 0x0b));
    state[3][c] = static_cast<uint8_t>(gf_mul(a0, 0x0b) ^ gf_mul(a1, 0x0d) ^ gf_mul(a2, 0x09) ^
                                       gf_mul(a3, 0x0e));
  }
}

void AesCipher::EncryptBlock(const uint8_t* in, uint8_t* out) const {
  State state;
  load_state(state, in);
  AddRoundKey(state, 0);
  for (int round = 1; round < nr_; ++round) {
    SubBytes(state);
    ShiftRows(state);
    MixColumns(state);
    AddRoundKey(state, round);
  }
  // The last round has no MixColumns, so it stands outside the loop.
  SubBytes(state);
  ShiftRows(state);
  AddRoundKey(state, nr_);
  // out is written only after in has been read whole, so both may point to the same block.
  store_state(state, out);
  explicit_bzero(state, sizeof(state));
}

void AesCipher::DecryptBlock(const uint8_t* in, uint8_t* out) const {
  State state;
  load_state(state, in);
  AddRoundKey(state, nr_);
  for (int round = nr_ - 1; round >= 1; --round) {
    InvShiftRows(state);
    InvSubBytes(state);
    // The key is added before the columns are unmixed because encryption mixed first; swapping the
    // two would need transformed round keys.
    AddRoundKey(state, round);
    InvMixColumns(state);
  }
  InvShiftRows(state);
  InvSubBytes(state);
  AddRoundKey(state, 0);
  store_state(state, out);
  explicit_bzero(state, sizeof(state));
}

namespace {

// Handles whole blocks only: a length of 40 covers 32 bytes and leaves the last 8 of the
// destination untouched. Zero or negative lengths do nothing, and the result is 0 in every case.
template <class BlockFn>
int ecb_blocks(const void* source, void* destination, int length, BlockFn block_fn) {
  const auto* in = static_cast<const uint8_t*>(source);
  auto* out = static_cast<uint8_t*>(destination);
  const int blocks = length > 0 ? length / AesCipher::kBlockSize : 0;
  for (int i = 0; i < blocks; ++i) {
    block_fn(in + i * AesCipher::kBlockSize, out + i * AesCipher::kBlockSize);
  }
  return 0;
}

}  // namespace

int aes_ecb_encrypt(const void* source, void* destination, int length, const uint8_t* key) {
  // Index 0 fixes the key at 16 bytes. The schedule is expanded on each call and wiped when cipher
  // goes out of scope.
  const AesCipher cipher(0, key);
  return ecb_blocks(source, destination, length,
                    [&](const uint8_t* in, uint8_t* out) { cipher.EncryptBlock(in, out); });
}

int aes_ecb_decrypt(const void* source, void* destination, int length, const uint8_t* key) {
  const AesCipher cipher(0, key);
  return ecb_blocks(source, destination, length,
                    [&](const uint8_t* in, uint8_t* out) { cipher.DecryptBlock(in, out); });
}
