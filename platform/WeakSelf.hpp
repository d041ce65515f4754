#pragma once

#include <memory>

namespace platform {

// Lets an object that others refer to without owning it hand out std::weak_ptr links that read
// empty once the object is destroyed, instead of dangling. Held as a member initialised with
// `this`; it owns nothing (its deleter does nothing). The object must stay where it is, so the
// member is neither copyable nor movable, and neither is the object that holds it.
template <class T>
class WeakSelf {
 public:
  explicit WeakSelf(T* self) : self_(self, [](T*) {}) {}
  WeakSelf(const WeakSelf&) = delete;
  WeakSelf& operator=(const WeakSelf&) = delete;

  std::weak_ptr<T> Get() const { return self_; }

 private:
  std::shared_ptr<T> self_;
};

}  // namespace platform
