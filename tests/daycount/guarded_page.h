#pragma once

// A page of memory between two inaccessible pages, so that a read even one byte
// before or after the bytes under test stops the test at once (SIGSEGV) instead
// of going unnoticed.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace daycount_test {

class GuardedPage {
 public:
  GuardedPage() : size_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* mapping = mmap(nullptr, 3 * size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
      throw std::runtime_error("mmap failed");
    }
    mapping_ = static_cast<unsigned char*>(mapping);
    if (mprotect(mapping_ + size_, size_, PROT_READ | PROT_WRITE) != 0) {
      munmap(mapping_, 3 * size_);
      throw std::runtime_error("mprotect failed");
    }
  }
  ~GuardedPage() { munmap(mapping_, 3 * size_); }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  // The bytes placed so that the first byte after them is inaccessible.
  unsigned char* against_end(std::string_view bytes) {
    unsigned char* start = mapping_ + 2 * size_ - bytes.size();
    std::memcpy(start, bytes.data(), bytes.size());
    return start;
  }
  // The bytes placed so that the byte before them is inaccessible.
  unsigned char* against_start(std::string_view bytes) {
    unsigned char* start = mapping_ + size_;
    std::memcpy(start, bytes.data(), bytes.size());
    return start;
  }

 private:
  std::size_t size_;
  unsigned char* mapping_ = nullptr;
};

}  // namespace daycount_test
