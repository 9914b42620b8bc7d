#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "refhost/calendar.h"
#include "refhost/call.h"
#include "refhost/date_text.h"
#include "refhost/host.h"
#include "refhost/module.h"
#include "refhost/registry.h"

namespace test_support {

inline std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// The host's day number of a calendar date.
inline double day(std::int32_t year, std::int32_t month, std::int32_t day_of_month) {
  const auto number = refhost::day_number({year, month, day_of_month});
  if (!number) throw std::invalid_argument("no such date");
  return static_cast<double>(*number);
}

// "yyyy-mm-dd" to a day number.
inline double iso(const std::string& text) {
  const auto date = refhost::parse_iso_date(text);
  if (!date) throw std::invalid_argument("bad date " + text);
  return static_cast<double>(*refhost::day_number(*date));
}

// A copy of a module file under a new name: loading it gives a fresh module
// state (not yet bound), whatever this process loaded before.
class FreshCopy {
 public:
  explicit FreshCopy(const std::filesystem::path& original) {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() / ("fresh-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(counter++) + "-" + original.filename().string());
    std::filesystem::copy_file(original, path_, std::filesystem::copy_options::overwrite_existing);
  }
  FreshCopy(const FreshCopy&) = delete;
  FreshCopy& operator=(const FreshCopy&) = delete;
  ~FreshCopy() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A module file bound through the host layer to a host of its own. It binds a
// fresh copy of the file, since the process keeps one binding per file: two
// BoundModules never share module state or host, so a test may change its
// host's services and settings.
struct BoundModule {
  explicit BoundModule(const std::filesystem::path& path)
      : copy(path), bound(refhost::bind_file(copy.path())), host(bound->host()), module(bound->module()) {}
  FreshCopy copy;
  std::shared_ptr<const refhost::BoundFile> bound;
  refhost::Host& host;
  const refhost::Module& module;
};

inline BoundModule& pelomane() {
  static BoundModule bound(PELOMANE_PATH);
  return bound;
}

inline BoundModule& pelocrim() {
  static BoundModule bound(PELOCRIM_PATH);
  return bound;
}

// Calls laid out as no host lays them out, made from a call of three
// arguments: a basis slot that holds no string descriptor (a null value
// pointer), and a descriptor whose bytes pointer is null (its length stays).
inline refhost::Call& drop_basis_descriptor(refhost::Call& call) noexcept {
  call.block().arguments[2].value = nullptr;
  return call;
}
inline refhost::Call& drop_basis_bytes(refhost::Call& call) noexcept {
  call.set_basis_bytes(nullptr);
  return call;
}

// A page that cannot be read: any access through a pointer into it faults.
class UnreadablePage {
 public:
  UnreadablePage() {
    size_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    page_ = ::mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page_ == MAP_FAILED) throw std::runtime_error("mmap failed");
  }
  UnreadablePage(const UnreadablePage&) = delete;
  UnreadablePage& operator=(const UnreadablePage&) = delete;
  ~UnreadablePage() { ::munmap(page_, size_); }
  const void* address() const { return page_; }

 private:
  void* page_ = nullptr;
  std::size_t size_ = 0;
};

// Bytes placed right before an unreadable page: reading one byte past them faults.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& bytes) {
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t pages = (bytes.size() + page_ - 1) / page_ + 1;
    size_ = pages * page_;
    void* mapping = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<unsigned char*>(mapping);
    ::mprotect(base_ + size_ - page_, page_, PROT_NONE);
    data_ = base_ + size_ - page_ - bytes.size();
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  ~GuardedBytes() { ::munmap(base_, size_); }
  const unsigned char* data() const { return data_; }

 private:
  unsigned char* base_ = nullptr;
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t page_ = 0;
};

}  // namespace test_support
