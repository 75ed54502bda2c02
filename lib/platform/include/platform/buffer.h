// Large byte buffers whose bytes are written before they are read: their
// storage is never cleared, and on Linux a large one is laid out so that its
// first writes cost one page fault per 2 MiB instead of one per 4 KiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace platform {

// Storage of at least n bytes, contents unspecified, or nullptr when the
// memory cannot be had. On Linux storage of 1 MiB and more is mapped on its
// own at a 2 MiB boundary with transparent huge pages asked for (rounded up
// to whole huge pages where that adds little); elsewhere it comes from the
// heap. n = 0 gives nullptr.
uint8_t* allocateRaw(size_t n);
// Releases what allocateRaw(n) gave, with the same n; nullptr is ignored.
void freeRaw(uint8_t* p, size_t n);

// An owned block of capacity() bytes of which the first size() are in use.
// Nothing is initialised: the owner writes bytes before it counts them in
// size(). Move-only.
class rawBuffer {
 public:
  rawBuffer() = default;
  rawBuffer(rawBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  rawBuffer& operator=(rawBuffer&& other) noexcept {
    rawBuffer moved(std::move(other));
    swap(moved);
    return *this;
  }
  rawBuffer(const rawBuffer&) = delete;
  rawBuffer& operator=(const rawBuffer&) = delete;
  ~rawBuffer() { freeRaw(data_, capacity_); }

  // Storage for capacity bytes and size 0; false (and the buffer unchanged)
  // when the memory cannot be had.
  [[nodiscard]] bool allocate(size_t capacity) {
    uint8_t* p = allocateRaw(capacity);
    if (p == nullptr && capacity != 0) return false;
    freeRaw(data_, capacity_);
    data_ = p;
    size_ = 0;
    capacity_ = capacity;
    return true;
  }
  // n <= capacity(); the caller has written (or will write before reading)
  // every byte up to n.
  void setSize(size_t n) { size_ = n; }
  void swap(rawBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  uint8_t* begin() { return data_; }
  uint8_t* end() { return data_ + size_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  operator std::span<const uint8_t>() const { return {data_, size_}; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace platform
