// The module's header records. Compiled once per module, with that module's
// generated module_stamp.h, so that each module carries its own build values.

#include "frame/header_records.h"

#include "frame/module_definition.h"
#include "module_stamp.h"

namespace frame {
namespace {

// Length of a text known at compile time.
template <std::size_t N>
consteval std::size_t text_length(const char (&)[N]) {
  // N counts the terminating zero, so "base" has N = 5 and length 4.
  return N - 1;
}

// Only these two texts are padded: the marker, then blanks, 65 characters in all.
constexpr char HOTFIX_FIELD[] = "QEV_VERSION_HOTFIX_NUMBER=                                       ";
constexpr char IMAGE_DESCRIPTION_FIELD[] = "VERCON_IMAGE_DESCRIPTION=                                        ";
// The hotfix marker takes 26 characters and 39 blanks, the description marker 25 and 40; a changed
// marker needs its blanks adjusted to match.
static_assert(text_length(HOTFIX_FIELD) == 65);
static_assert(text_length(IMAGE_DESCRIPTION_FIELD) == 65);

// The stamp texts come from the generated module_stamp.h, so one of unexpected length stops the
// build here. Only PELO_STAMP_IDENTIFIER_13 may have either of two lengths.
static_assert(text_length(PELO_STAMP_SHORT_VERSION) == 4);
static_assert(text_length(PELO_STAMP_RELEASE) == 16);
static_assert(text_length(PELO_STAMP_RELEASE_DATE) == 11);
static_assert(text_length(PELO_STAMP_MODULE_NAME) == 8);
static_assert(text_length(PELO_STAMP_LONG_RELEASE) == 18);
static_assert(text_length(PELO_STAMP_BUILD_BRANCH) == 30);
static_assert(text_length(PELO_STAMP_IDENTIFIER_5) == 8);
static_assert(text_length(PELO_STAMP_IDENTIFIER_7) == 19);
static_assert(text_length(PELO_STAMP_IDENTIFIER_13) == 18 || text_length(PELO_STAMP_IDENTIFIER_13) == 19);
static_assert(text_length(PELO_STAMP_BUILD_TAG) == 5);
static_assert(text_length(PELO_STAMP_BUILD_TIME_TEXT) == 28);

// Constant initialization puts the record in place before any constructor in the module runs. The
// describe field is the host's way to describe_function, which has no exported symbol of its own.
constinit const ModuleRecord module_record{
    .fixed_0 = MODULE_RECORD_FIXED_0,
    .fixed_2 = MODULE_RECORD_FIXED_2,
    .fixed_4 = MODULE_RECORD_FIXED_4,
    .fixed_8 = MODULE_RECORD_FIXED_8,
    .module_name = PELO_STAMP_MODULE_NAME,
    .describe = &describe_function,
    .fixed_32 = MODULE_RECORD_FIXED_32,
    .fixed_36 = MODULE_RECORD_FIXED_36,
    .module_stamp = PELO_STAMP_MODULE_STAMP,
};

// The null entry marks the end of the list after its single record.
constinit const ModuleRecord* const module_list[] = {&module_record, nullptr};

}  // namespace

// mcn_main returns this record's address, and from it the host follows modules to module_list and
// on to module_record. The extern declaration in module_definition.h gives this const object
// external linkage, without which exports.cpp could not link to it.
constinit const ImageInformationRecord image_information_record{
    .marker = FRAME_IMAGE_MARKER,
    .frame_constant = FRAME_CONSTANT,
    .short_version = PELO_STAMP_SHORT_VERSION,
    .release = PELO_STAMP_RELEASE,
    .release_date = PELO_STAMP_RELEASE_DATE,
    .modules = module_list,
    .notice = PELO_STAMP_NOTICE,
    .level = FRAME_IMAGE_LEVEL,
};

// The text fields hold addresses, so the copy tkvercn1 makes still points into the module and is
// usable only while the module stays loaded.
constinit const VersionControlRecord version_control_record{
    .long_release = PELO_STAMP_LONG_RELEASE,
    .build_branch = PELO_STAMP_BUILD_BRANCH,
    .empty_2 = "",
    .build_time = PELO_STAMP_BUILD_TIME,
    .base = "base",
    .identifier_5 = PELO_STAMP_IDENTIFIER_5,
    .fnc = "fnc",
    .identifier_7 = PELO_STAMP_IDENTIFIER_7,
    .empty_8 = "",
    .version = "version",
    .separator = "::",
    .empty_11 = "",
    .hotfix_field = HOTFIX_FIELD,
    .identifier_13 = PELO_STAMP_IDENTIFIER_13,
    .image_description = IMAGE_DESCRIPTION_FIELD,
    .build_tag = PELO_STAMP_BUILD_TAG,
    .build_time_text = PELO_STAMP_BUILD_TIME_TEXT,
    .unused = {},
};

}  // namespace frame
