// The one Library of the run behind its lock. Lock order: LibraryState before Pending.
#pragma once

#include <mutex>
#include <utility>

#include "library/library.hpp"

namespace velnor {

class LibraryState {
 public:
  explicit LibraryState(Library library) : library_(std::move(library)) {}

  // The library with the lock held for as long as the returned value lives.
  class Locked {
   public:
    Locked(std::mutex& mutex, Library& library) : lock_(mutex), library_(library) {}
    Library& operator*() { return library_; }
    Library* operator->() { return &library_; }

   private:
    std::unique_lock<std::mutex> lock_;
    Library& library_;
  };

  Locked lock() { return Locked(mutex_, library_); }

 private:
  std::mutex mutex_;
  Library library_;
};

}  // namespace velnor
