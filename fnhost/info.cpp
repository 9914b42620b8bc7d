/*
 * Prints a module's header records as aligned lines of text. The argument is first turned into a
 * path and the module file opened; the command then reads the image header, the module record, the
 * function description and the version-control record through that one bound module. Fixed-width
 * fields go through text_of and pointers through slot_text, as the first may lack a terminator and
 * the second may be null. The version-control slots are printed by walking a table whose order
 * gives the slot numbers.
 */
#include "info.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#include "frame/header_records.h"
#include "module_search.h"
#include "refhost/functions.h"
#include "refhost/module.h"

namespace fnhost {
namespace {

// A field that fills its whole width has no terminating NUL, so the length is capped at width: 8
// characters in an 8-byte field give all 8, while "ab" followed by NULs gives 2.
std::string text_of(const char* text, std::size_t width) { return std::string(text, strnlen(text, width)); }

std::string slot_text(const char* text) { return text == nullptr ? "(null)" : "\"" + std::string(text) + "\""; }

// What info prints of the version-control record, slot by slot from 0: the
// text each slot points to, but for slot 3, which holds the build time as an
// integer (null here). Slots 17 to 25 are the record's unused ones.
using VersionText = const char* frame::VersionControlRecord::*;
// An entry's index is the slot number printed, so the order must follow the record: 17 entries
// cover slots 0 to 16. An entry added or dropped in the middle would shift the numbers after it.
constexpr VersionText VERSION_SLOTS[] = {
    &frame::VersionControlRecord::long_release,
    &frame::VersionControlRecord::build_branch,
    &frame::VersionControlRecord::empty_2,
    nullptr,
    &frame::VersionControlRecord::base,
    &frame::VersionControlRecord::identifier_5,
    &frame::VersionControlRecord::fnc,
    &frame::VersionControlRecord::identifier_7,
    &frame::VersionControlRecord::empty_8,
    &frame::VersionControlRecord::version,
    &frame::VersionControlRecord::separator,
    &frame::VersionControlRecord::empty_11,
    &frame::VersionControlRecord::hotfix_field,
    &frame::VersionControlRecord::identifier_13,
    &frame::VersionControlRecord::image_description,
    &frame::VersionControlRecord::build_tag,
    &frame::VersionControlRecord::build_time_text,
};

}  // namespace

int command_info(const Invocation& invocation) {
  const std::filesystem::path path =
      module_path(invocation.arguments[0], module_directory(invocation.settings.module_dir));
  // The error_code overload does not throw. A path that does not exist gives false here and goes
  // on to open_module_file.
  if (std::error_code error; std::filesystem::is_directory(path, error))
    return failure("info: " + shown(path.string()) + " is a directory, not a module file");
  // Loaded only once its symbols show it a module, as in every command.
  const auto bound = open_module_file(path);
  // The references below are reached through bound, which therefore has to stay in scope until the
  // last line is printed.
  const refhost::Module& module = bound->module();
  const auto& image = module.image();
  const auto& record = module.module_record();
  const auto& function = module.function();
  // The 208 bytes tkvercn1 copies out, read as the record they are.
  const auto version = std::bit_cast<frame::VersionControlRecord>(module.version_record());
  const std::time_t moment = static_cast<std::time_t>(version.build_time);
  std::tm utc{};
  gmtime_r(&moment, &utc);
  char built[64];
  // A four-digit year makes 23 characters, such as 2020-07-20 00:00:00 UTC, well within the 64
  // bytes.
  std::strftime(built, sizeof built, "%Y-%m-%d %H:%M:%S UTC", &utc);

  std::printf("file           %s\n", module.path().c_str());
  std::printf("module         %s\n", text_of(record.module_name, sizeof record.module_name).c_str());
  std::printf("function       %s, %s arguments\n", function.name.c_str(),
              refhost::argument_counts(function.min_arguments, function.max_arguments).c_str());
  std::printf("marker         %s\n", text_of(image.marker, sizeof image.marker).c_str());
  std::printf("version        %s\n", text_of(image.short_version, sizeof image.short_version).c_str());
  std::printf("release        %s\n", text_of(image.release, sizeof image.release).c_str());
  std::printf("release date   %s\n", text_of(image.release_date, sizeof image.release_date).c_str());
  std::printf("level          %s\n", text_of(image.level, sizeof image.level).c_str());
  std::printf("frame constant 0x%016" PRIx64 "\n", image.frame_constant);
  std::printf("module stamp   0x%016" PRIx64 "\n", record.module_stamp);
  std::printf("notice         %s\n", image.notice != nullptr ? image.notice : "(none)");
  std::printf("built          %s (%" PRId64 ")\n", built, version.build_time);
  std::printf("version control record:\n");
  for (int slot = 0; slot < static_cast<int>(std::size(VERSION_SLOTS)); ++slot) {
    const VersionText text = VERSION_SLOTS[slot];
    // The null member pointer marks the integer slot; applying it to version as the other branch
    // does would be undefined.
    if (text == nullptr) {
      std::printf("  slot %2d  %" PRId64 "\n", slot, version.build_time);
    } else {
      std::printf("  slot %2d  %s\n", slot, slot_text(version.*text).c_str());
    }
  }
  // Together with the 17 slots of the table, these nine make up the record's 26 slots of 8 bytes,
  // 208 in all.
  const bool unused_null = std::all_of(std::begin(version.unused), std::end(version.unused),
                                       [](const void* slot) { return slot == nullptr; });
  std::printf("  slots 17 to 25  %s\n", unused_null ? "null" : "not all null");
  return 0;
}

}  // namespace fnhost
