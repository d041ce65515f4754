#pragma once

#include <atomic>
#include <memory>

namespace platform {

template <class T>
class WeakSelf;

// A link to an object that does not own it: it reaches the object while the object exists and
// reads null once the object's WeakSelf member is destroyed. Get() checks that at every call, so
// keep the link, not the pointer: nothing keeps the object alive, and the pointer is good only
// while the caller knows the object's owner does not destroy it (within one call on the thread
// that owns it).
template <class T>
class WeakLink {
 public:
  WeakLink() = default;

  // The object, or null once it is gone (and for an empty link).
  T* Get() const { return state_ ? state_->object.load(std::memory_order_acquire) : nullptr; }
  // True when the link was made to an object, which may be gone by now.
  bool Linked() const { return state_ != nullptr; }

 private:
  friend class WeakSelf<T>;
  struct State {
    explicit State(T* self) : object(self) {}
    std::atomic<T*> object;
  };
  explicit WeakLink(std::shared_ptr<const State> state) : state_(std::move(state)) {}

  std::shared_ptr<const State> state_;
};

// Held as a member initialised with `this` by an object that others refer to without owning it;
// it hands out WeakLinks that read null once the object is destroyed, instead of dangling. The
// object must stay where it is, so the member is neither copyable nor movable, and neither is the
// object that holds it.
template <class T>
class WeakSelf {
 public:
  explicit WeakSelf(T* self) : state_(std::make_shared<typename WeakLink<T>::State>(self)) {}
  ~WeakSelf() { state_->object.store(nullptr, std::memory_order_release); }
  WeakSelf(const WeakSelf&) = delete;
  WeakSelf& operator=(const WeakSelf&) = delete;

  WeakLink<T> Link() const { return WeakLink<T>(state_); }

 private:
  std::shared_ptr<typename WeakLink<T>::State> state_;
};

}  // namespace platform
