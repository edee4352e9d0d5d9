// Reading without a lock what a writer frees: a writer waits exactly for the
// readers inside the objects it replaced, and every thread has one slot,
// reused once the thread ends. The races this cannot see are
// ThreadSanitizer's to report (the CI step runs this under it), the uses
// after free AddressSanitizer's.

#include "platform/ReadGuard.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Vela::CountReadSlots;
using Vela::ReadGuard;
using Vela::WaitForReaders;

// Polls `done` for up to ten seconds.
template <class Done>
bool Eventually(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A reader that stays inside the object `source` points to until told to
// leave.
class StayingReader {
  public:
    explicit StayingReader(const std::atomic<int*>& source)
        : thread_([this, &source] {
              ReadGuard guard;
              seen = guard.Protect(source);
              inside = true;
              while (!leave) {
                  std::this_thread::yield();
              }
          }) {
        EXPECT_TRUE(Eventually([this] { return inside.load(); }));
    }
    ~StayingReader() { Leave(); }
    void Leave() {
        leave = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    int* seen = nullptr;

  private:
    std::atomic<bool> inside{false}, leave{false};
    std::thread thread_;
};

TEST(ReadGuard, AWriterWaitsForTheReaderInsideWhatItReplaced) {
    int first = 1, second = 2;
    std::atomic<int*> source{&first};
    StayingReader reader(source);
    EXPECT_EQ(reader.seen, &first);
    source.store(&second);
    std::atomic<bool> waited{false};
    std::thread writer([&] {
        WaitForReaders([&](const void* object) { return object == &first; });
        waited = true;
    });
    // Gives the writer the chance to return too early, if it could.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(waited);
    reader.Leave();
    writer.join();
    EXPECT_TRUE(waited);
}

TEST(ReadGuard, AWriterDoesNotWaitForReadersOfOtherObjects) {
    int first = 1, second = 2;
    std::atomic<int*> source{&second};
    StayingReader reader(source);
    // Returns while the reader is still inside `second`; a wait would hang
    // until the test's time limit.
    WaitForReaders([&](const void* object) { return object == &first; });
    SUCCEED();
}

TEST(ReadGuard, ProtectGivesWhatIsInPlace) {
    int value = 0;
    std::atomic<int*> source{nullptr};
    ReadGuard guard;
    EXPECT_EQ(guard.Protect(source), nullptr);
    source.store(&value);
    EXPECT_EQ(guard.Protect(source), &value);
}

// Reads once more while the thread's other clean-up runs, after the slot's
// own clean-up, which ran first because it was set up later.
struct ReadsAtThreadEnd {
    ~ReadsAtThreadEnd() {
        static std::atomic<int*> nothing{nullptr};
        ReadGuard guard;
        guard.Protect(nothing);
    }
};

TEST(ReadGuard, ThreadsThatEndedGiveTheirSlotsBack) {
    ReadGuard mine;  // this thread's slot, so that it is not counted below
    const std::size_t before = CountReadSlots();
    for (int i = 0; i < 32; ++i) {
        std::thread([] {
            thread_local ReadsAtThreadEnd late;
            (void)late;
            ReadGuard guard;
        }).join();
    }
    EXPECT_LE(CountReadSlots(), before + 1);
}

// Objects replaced and freed as fast as one writer can while readers use
// them: a reader must never meet a freed one.
TEST(ReadGuard, ReadersNeverMeetAFreedObject) {
    constexpr int kReaders = 4;
    constexpr int kReplacements = 20000;
    constexpr int kAlive = 0x5eed;
    struct Object {
        int mark = kAlive;
    };
    std::atomic<Object*> source{new Object};
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                ReadGuard guard;
                const Object* object = guard.Protect(source);
                if (object->mark != kAlive) {
                    ++faults;
                }
            }
        });
    }
    for (int i = 0; i < kReplacements; ++i) {
        Object* old = source.exchange(new Object);
        WaitForReaders([old](const void* object) { return object == old; });
        old->mark = 0;  // a reader still inside would race with this
        delete old;
    }
    done = true;
    for (auto& reader : readers) {
        reader.join();
    }
    delete source.load();
    EXPECT_EQ(faults, 0);
}

}  // namespace
