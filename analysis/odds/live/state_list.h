// The states of one counter of a sweep, in the order the sweep takes them: (deficit, mass)
// entries in a list whose growth the sweep bounds, and the states handed to a sweep in the middle
// of an excursion.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace halvorn::odds::engine {

struct Entry {
  std::int64_t deficit;  // in lattice units
  double mass;
};

// The states of one counter, in sweep order. Appends are inline; growth, which doubles the
// room, goes through the sweep so that the bound on what all lists hold is checked only then.
class StateList {
 public:
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool full() const { return size_ == capacity_; }
  Entry* data() { return data_.get(); }
  void resize(std::size_t size) { size_ = size; }  // within the capacity
  void clear() { size_ = 0; }
  void append(const Entry& entry) { data_[size_++] = entry; }  // after a check of full()
  void reverse() { std::reverse(data_.get(), data_.get() + size_); }
  void reallocate(std::size_t capacity) {
    std::unique_ptr<Entry[]> data(new Entry[capacity]);  // left uninitialized, as it is written
    std::copy(data_.get(), data_.get() + size_, data.get());
    data_ = std::move(data);
    capacity_ = capacity;
  }
  friend void swap(StateList& a, StateList& b) noexcept {
    std::swap(a.data_, b.data_);
    std::swap(a.size_, b.size_);
    std::swap(a.capacity_, b.capacity_);
  }

 private:
  std::unique_ptr<Entry[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

// A state handed to the sweep in the middle of an excursion: counter, deficit in lattice units.
struct Injected {
  std::size_t counter;
  std::int64_t deficit;
  double mass;
};

}  // namespace halvorn::odds::engine
