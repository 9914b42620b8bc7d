// The reference the Python package is checked against: one call of a module's
// entry point per row, laid out by the reference host, with nothing of the
// package's own loop in between.
//
//   pelo_reference_rows MODULE_FILE < rows
//
// Each input row is "DATE1 DATE2 BASIS": the dates as 16 hex digits of their
// bit patterns, the basis as "-" for a call with two arguments, or "x" followed
// by the hex digits of the text's bytes. Each output row is the result's bits
// as 16 hex digits and the status.
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "refhost/call.h"
#include "refhost/registry.h"

namespace {

std::uint64_t parse_bits(const std::string& hex) {
  std::size_t used = 0;
  const std::uint64_t bits = std::stoull(hex, &used, 16);
  if (used != hex.size() || hex.size() != 16) throw std::invalid_argument("bad bit pattern '" + hex + "'");
  return bits;
}

std::string parse_text(const std::string& field) {
  if (field.empty() || field[0] != 'x' || field.size() % 2 != 1)
    throw std::invalid_argument("bad text '" + field + "'");
  std::string text;
  for (std::size_t i = 1; i < field.size(); i += 2) {
    text.push_back(static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16)));
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pelo_reference_rows MODULE_FILE < rows\n");
    return 2;
  }
  try {
    const auto bound = refhost::bind_file(argv[1]);
    const frame::EntryPoint entry = bound->function().entry;
    std::string line;
    long number = 0;
    while (std::getline(std::cin, line)) {
      ++number;
      std::istringstream fields(line);
      std::string first, second, basis;
      if (!(fields >> first >> second >> basis)) throw std::invalid_argument("line " + std::to_string(number));
      const double date1 = std::bit_cast<double>(parse_bits(first));
      const double date2 = std::bit_cast<double>(parse_bits(second));
      const std::string text = basis == "-" ? std::string() : parse_text(basis);
      const refhost::CallResult result =
          refhost::call(entry, date1, date2, basis == "-" ? std::nullopt : std::optional<std::string_view>(text));
      std::printf("%016" PRIx64 " %" PRId32 "\n", result.bits, result.status);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pelo_reference_rows: %s\n", error.what());
    return 1;
  }
  return 0;
}
