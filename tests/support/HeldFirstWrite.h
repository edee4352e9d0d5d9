// A file seam that holds the first write made through it until released, so
// that a test can act while a save is stopped inside its write.

#ifndef VELA_TESTS_SUPPORT_HELDFIRSTWRITE_H_
#define VELA_TESTS_SUPPORT_HELDFIRSTWRITE_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/Env.h"

namespace vela_test {

class HeldFirstWrite : public Vela::Env {
  public:
    ssize_t Write(int fd, const void* data, size_t size) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!entered_) {
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
        lock.unlock();
        return Env::Write(fd, data, size);
    }
    /// Waits until a write is being held.
    void AwaitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    /// Lets the held write, and every later one, go through.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false, released_ = false;
};

}  // namespace vela_test

#endif  // VELA_TESTS_SUPPORT_HELDFIRSTWRITE_H_
