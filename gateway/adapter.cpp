/*
 * Fills the two halves of an adapter's entry, the id and name from its identity text and the
 * function pointers from its loaded library; each function writes its output only after its checks
 * pass, so a false return leaves the caller's struct as it was.
 */
#include "gateway/adapter.h"

#include <cstring>

#include "common/gbk.h"
#include "common/platform.h"

namespace {

// Copies len bytes of GBK text into a fixed field, cut on a character boundary and
// terminated.
template <size_t N>
void put_cut(char (&field)[N], const char* text, size_t len) {
  // N - 1 keeps the last byte free for the terminator: a 30-byte id field takes at most 29 bytes
  // of text.
  const size_t n = gbk_boundary(text, len, N - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

}  // namespace

bool parse_adapter_identity(const char* identity, AdapterEntry* entry) {
  if (identity == nullptr || entry == nullptr) return false;
  const size_t len = strnlen(identity, kAdapterIdentitySize);
  const char* bar = static_cast<const char*>(std::memchr(identity, '|', len));
  if (bar == nullptr) return false;
  const size_t id_len = static_cast<size_t>(bar - identity);
  put_cut(entry->id, identity, id_len);
  // With "ab|cd", len is 5 and id_len is 2, so the name gets 5 - 2 - 1 = 2 bytes. A second '|'
  // stays in the name.
  put_cut(entry->name, bar + 1, len - id_len - 1);
  return true;
}

bool bind_adapter_exports(const platform::SharedLibrary& library, AdapterExports* out) {
  AdapterExports e;
  e.get_intface = library.Bind<GetIntfaceFn>("get_intface");
  e.reg_on_response = library.Bind<RegOnResponseFn>("RegOnResponse");
  e.fut_request = library.Bind<FutRequestFn>("Fut_Request");
  e.start_tradeapi = library.Bind<StartStopFn>("start_tradeapi");
  e.stop_tradeapi = library.Bind<StartStopFn>("stop_tradeapi");
  e.start_mdapi = library.Bind<StartStopFn>("start_mdapi");
  e.stop_mdapi = library.Bind<StartStopFn>("stop_mdapi");
  if (!e.complete()) return false;
  *out = e;
  return true;
}
