#pragma once
// The current version of an immutable model, shared between threads: writers
// publish a complete new version, readers take the version that is current
// and keep it alive for as long as they use it. A reader therefore never sees
// a model half replaced, and neither side waits for the other's work: the
// lock covers only the exchange of the pointer.

#include <memory>
#include <mutex>
#include <utility>

template <typename Model>
class Published {
 public:
  /// The current version, or nullptr before the first publish.
  std::shared_ptr<const Model> get() const {
    std::lock_guard<std::mutex> guard(mutex);
    return current;
  }

  /// Makes next the current version; readers holding the old one keep it.
  void publish(std::shared_ptr<const Model> next) {
    std::lock_guard<std::mutex> guard(mutex);
    current.swap(next);
  }  // next, now the old version, is freed after the lock is let go

 private:
  mutable std::mutex mutex;
  std::shared_ptr<const Model> current;
};
