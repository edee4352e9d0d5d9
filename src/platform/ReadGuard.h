// Reading without a lock what a writer replaces and then frees: a reader
// announces the object it is about to use in a slot of its own thread, and a
// writer frees an object it has made unreachable only once no slot announces
// it. Readers write nothing that another thread writes; a writer waits at
// most for the readers already inside an object to leave it.

#ifndef VELA_PLATFORM_READGUARD_H_
#define VELA_PLATFORM_READGUARD_H_

#include <atomic>
#include <cstddef>

namespace Vela {

/// One thread's announcement: the object it is reading, or null. On a cache
/// line of its own, so that readers on different cores never share one. Made
/// on a thread's first read and kept for the life of the process; a thread
/// that ends gives it back, and the next new thread takes it.
struct alignas(64) ReadSlot {
    std::atomic<const void*> announced{nullptr};
    std::atomic<bool> taken{false};
    ReadSlot* next = nullptr;  // the slot made before, set before it is listed
};

/// Protects the object a reader is using from being freed, for the length of
/// the guard. A guard protects one object at a time, so the code that runs
/// inside it must not start another read (it would withdraw this one): keep
/// it short, and call no code that may do so.
class ReadGuard {
  public:
    /// Takes the calling thread's slot (on its first read, one given back by
    /// an ended thread or a new one, which may throw std::bad_alloc).
    ReadGuard();
    /// Withdraws the announcement.
    ~ReadGuard();
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

    /// The object `source` points to, announced, so that a writer that
    /// replaces it in `source` frees it only after this guard has ended;
    /// null when `source` holds null.
    template <class T>
    T* Protect(const std::atomic<T*>& source) {
        T* seen = source.load();
        for (;;) {
            // Announced first, then checked to be still the one in place: a
            // writer that replaced it after the check sees the announcement.
            slot_->announced.store(seen);
            T* now = source.load();
            if (now == seen) {
                return seen;
            }
            seen = now;
        }
    }

  private:
    ReadSlot* slot_;
    bool ownsSlot_ = false;  // taken after the thread's own clean-up had run
};

/// For a writer that has replaced objects in every place readers find them:
/// returns once no reader still uses one of them, after which they may be
/// freed. `isRetired(object)` says whether an announced object is one of
/// them; it must not read the object (the announcement may be stale).
template <class IsRetired>
void WaitForReaders(const IsRetired& isRetired) {
    struct Call {
        static bool Ask(const void* object, const void* context) {
            return (*static_cast<const IsRetired*>(context))(object);
        }
    };
    WaitForReaders(&Call::Ask, &isRetired);
}

void WaitForReaders(bool (*isRetired)(const void* object, const void* context),
                    const void* context);

/// The number of slots made so far in the process: about the largest number
/// of threads that have read at once.
std::size_t CountReadSlots();

}  // namespace Vela

#endif  // VELA_PLATFORM_READGUARD_H_
