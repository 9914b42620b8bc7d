// Drives both entry points through the reference host with arbitrary argument
// bytes: any date patterns, argument counts, basis texts of any bytes and
// lengths, absent descriptors, either fold mode. On every input the status is 0
// or 120836, 120836 comes with exactly the missing value, a DATDIF result is a
// whole number, and the address sanitizer sees no access outside the call's
// own arguments (each lives in a heap block of exactly its size).

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/argument_block.h"
#include "fuzz_input.h"
#include "refhost/call.h"
#include "refhost/host_controls.h"
#include "refhost/registry.h"

namespace {

// Both files bound through the host layer; the fuzzer has them to itself, so
// it may switch their hosts' fold mode.
struct Loaded {
  std::shared_ptr<const refhost::BoundFile> yrdif = refhost::bind_file(PELOMANE_PATH);
  std::shared_ptr<const refhost::BoundFile> datdif = refhost::bind_file(PELOCRIM_PATH);
};

Loaded* loaded = nullptr;

using fuzz_input::take;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "entry_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  loaded = new Loaded();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto control = take<std::uint8_t>(data, size);
  const bool use_yrdif = (control & 1) != 0;
  const bool two_arguments = use_yrdif && (control & 2) != 0;
  const bool no_descriptor = (control & 4) != 0;
  const bool no_bytes = (control & 8) != 0;
  const refhost::BoundFile& file = use_yrdif ? *loaded->yrdif : *loaded->datdif;
  refhost::controls(file.host())
      .set_fold_mode((control & 16) != 0   ? refhost::FoldMode::service
                     : (control & 32) != 0 ? refhost::FoldMode::table
                                           : refhost::FoldMode::table_no_info);
  const auto date1 = take<std::uint64_t>(data, size);
  const auto date2 = take<std::uint64_t>(data, size);
  const auto claimed_length = take<std::int32_t>(data, size);

  // Every argument in a block of exactly its own size.
  auto first = std::make_unique<std::uint64_t>(date1);
  auto second = std::make_unique<std::uint64_t>(date2);
  std::unique_ptr<std::uint8_t[]> text(new std::uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(text.get(), data, size);
  auto descriptor = std::make_unique<frame::StringArgument>();
  std::memset(descriptor.get(), 0xEE, sizeof *descriptor);
  // The host never claims more bytes than the text has; it may claim fewer, or
  // (against its promise) a negative length.
  descriptor->length =
      claimed_length < 0
          ? claimed_length
          : static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::uint32_t>(claimed_length), size));
  descriptor->bytes = no_bytes ? nullptr : text.get();

  auto block = std::make_unique<frame::ArgumentBlock>();
  std::memset(block.get(), 0xEE, sizeof *block);
  block->argument_count = two_arguments ? 2 : 3;
  block->arguments[0].value = first.get();
  block->arguments[1].value = second.get();
  block->arguments[2].value = two_arguments || no_descriptor ? nullptr : descriptor.get();

  auto slot = std::make_unique<std::uint64_t>(refhost::RESULT_SLOT_CANARY);
  const frame::EntryPoint entry = file.function().entry;
  const std::int32_t status = entry(block.get(), slot.get());

  const double value = std::bit_cast<double>(*slot);
  if (status == frame::STATUS_INVALID_ARGUMENT) {
    if (*slot != frame::MISSING_VALUE_BITS) fault("status 120836 without the missing value");
  } else if (status == frame::STATUS_OK) {
    if (!std::isfinite(value)) fault("status 0 with a value that is not finite");
    if (!use_yrdif && value != std::trunc(value)) fault("a DATDIF result that is not a whole number");
  } else {
    fault("a status other than 0 and 120836");
  }
  if (*first != date1 || *second != date2) fault("the dates were written");
  return 0;
}
