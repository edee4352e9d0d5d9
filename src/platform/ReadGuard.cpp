#include "platform/ReadGuard.h"

#include <thread>

namespace Vela {

namespace {

// Every slot ever made, newest first. Slots are never freed: a writer may be
// walking the list at any moment, and a process has about as many as it
// ever had threads reading at once.
std::atomic<ReadSlot*> slots{nullptr};

ReadSlot* TakeSlot() {
    for (ReadSlot* slot = slots.load(); slot != nullptr; slot = slot->next) {
        if (!slot->taken.load(std::memory_order_relaxed) && !slot->taken.exchange(true)) {
            return slot;
        }
    }
    ReadSlot* made = new ReadSlot;
    made->taken.store(true, std::memory_order_relaxed);
    made->next = slots.load();
    while (!slots.compare_exchange_weak(made->next, made)) {
    }
    return made;
}

void GiveBack(ReadSlot* slot) {
    slot->announced.store(nullptr);
    slot->taken.store(false);
}

thread_local ReadSlot* threadSlot = nullptr;
thread_local bool threadEnded = false;

// Gives the thread's slot back when the thread ends.
struct SlotReturn {
    ~SlotReturn() {
        if (threadSlot != nullptr) {
            GiveBack(threadSlot);
            threadSlot = nullptr;
        }
        threadEnded = true;
    }
};

ReadSlot* FirstSlot(bool& owned) {
    if (threadEnded) {
        // A destructor run at the thread's end reads: the guard gives the
        // slot back itself.
        owned = true;
        return TakeSlot();
    }
    thread_local SlotReturn giveBack;
    (void)giveBack;
    threadSlot = TakeSlot();
    return threadSlot;
}

void Pause(int round) {
#if defined(__x86_64__) || defined(__i386__)
    if (round < 64) {
        __builtin_ia32_pause();
        return;
    }
#else
    (void)round;
#endif
    std::this_thread::yield();
}

}  // namespace

ReadGuard::ReadGuard() : slot_(threadSlot) {
    if (slot_ == nullptr) {
        slot_ = FirstSlot(ownsSlot_);
    }
}

ReadGuard::~ReadGuard() {
    if (ownsSlot_) {
        GiveBack(slot_);
    } else {
        slot_->announced.store(nullptr, std::memory_order_release);
    }
}

void WaitForReaders(bool (*isRetired)(const void* object, const void* context),
                    const void* context) {
    // Every access here and in Protect is sequentially consistent: a reader
    // whose check came after the writer's replacement sees the new object,
    // and one whose check came before announced the old one before this
    // walk reads its slot. A slot listed after the walk began belongs to a
    // reader that started after the replacement.
    for (ReadSlot* slot = slots.load(); slot != nullptr; slot = slot->next) {
        const void* seen = slot->announced.load();
        if (seen == nullptr || !isRetired(seen, context)) {
            continue;
        }
        // Once it has changed, this reader can only find objects in place.
        for (int round = 0; slot->announced.load() == seen; ++round) {
            Pause(round);
        }
    }
}

std::size_t CountReadSlots() {
    std::size_t count = 0;
    for (const ReadSlot* slot = slots.load(); slot != nullptr; slot = slot->next) {
        ++count;
    }
    return count;
}

}  // namespace Vela
