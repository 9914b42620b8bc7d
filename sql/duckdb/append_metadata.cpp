// Appends DuckDB's extension metadata to a built extension file, as DuckDB's
// own build appends it to its extensions: a custom section of 22 bytes of
// header (section id 0, its length 531 as LEB128, the name's length 16 and
// the name "duckdb_signature", the payload's length 512 as LEB128), then eight
// fields of 32 bytes each, zero-padded, written from the last to the first
// (fields 8 to 6 empty; 5 the ABI type; 4 the extension's version; 3 the
// DuckDB C API version it is built for; 2 the platform; 1 the magic value
// "4"), then 256 bytes of signature, zeros here: the file is unsigned, and
// DuckDB loads it with allow_unsigned_extensions.
//
// Usage: append_metadata FILE PLATFORM API_VERSION EXTENSION_VERSION ABI_TYPE

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: append_metadata FILE PLATFORM API_VERSION EXTENSION_VERSION ABI_TYPE\n");
    return 2;
  }
  constexpr std::size_t FIELD = 32;
  constexpr std::string_view HEADER(
      "\x00\x93\x04\x10"
      "duckdb_signature"
      "\x80\x04",
      22);
  std::array<char, HEADER.size() + 8 * FIELD + 256> bytes{};
  static_assert(bytes.size() == 534);
  HEADER.copy(bytes.data(), HEADER.size());
  const std::array<std::string_view, 8> fields = {"", "", "", argv[5], argv[4], argv[3], argv[2], "4"};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].size() > FIELD) {
      std::fprintf(stderr, "append_metadata: '%.*s' is longer than a field's %zu bytes\n",
                   static_cast<int>(fields[i].size()), fields[i].data(), FIELD);
      return 2;
    }
    fields[i].copy(bytes.data() + HEADER.size() + i * FIELD, fields[i].size());
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "append_metadata: cannot append to '%s': %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
