// Terminal mouse reports come from outside: any bytes must decode or be refused, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/input_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvr::SgrMouseDecoder decoder;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  // Reports are split where the terminal would end them.
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == 'M' || all[i] == 'm') {
      if (auto m = decoder.Decode(all.substr(start, i - start + 1)))
        if (m->buttons > 7) __builtin_trap();
      start = i + 1;
    }
  }
  for (size_t i = 0; i + 3 < size; i += 4) {
    int code = data[i] | data[i + 1] << 8 | data[i + 2] << 16;
    kvr::KeyFromCurses(code, data[i + 3] & 1);
  }
  return 0;
}
