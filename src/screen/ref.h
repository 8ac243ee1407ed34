#pragma once

#include <utility>

namespace kelp::imagecompo {

// A counted reference to an object with an intrusive count (addRef and release; release
// destroys the object when the count reaches 0). The count is not atomic: main thread only.
template <class T>
class Ref {
public:
    Ref() = default;
    // Takes a new reference on object (which may be null).
    explicit Ref(T* object) : object_(object) {
        if (object_ != nullptr) {
            object_->addRef();
        }
    }
    // Takes over a reference the caller already holds, such as the creator's count of 1.
    static Ref adopt(T* object) {
        Ref r;
        r.object_ = object;
        return r;
    }
    Ref(const Ref& other) : Ref(other.object_) {}
    template <class U>
    Ref(const Ref<U>& other) : Ref(other.get()) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { reset(); }

    // Drops the reference (the object may be destroyed here).
    void reset() {
        if (T* object = std::exchange(object_, nullptr)) {
            object->release();
        }
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

} // namespace kelp::imagecompo
