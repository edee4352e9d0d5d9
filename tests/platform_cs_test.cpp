// The re-entrant lock and its scoped locker.

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <vela/platform/Cs.h>

namespace {

using Vela::Cs;
using Vela::CsLocker;

// A lock that refused its own holder would block at the second locker, so a failure here shows as
// a hang; the count of 3 proves that both nested lockers got through.
TEST(CsTest, TheHoldingThreadMayTakeItAgain) {
    Cs cs;
    int depth = 0;
    {
        CsLocker outer(cs);
        ++depth;
        {
            CsLocker inner(cs);
            ++depth;
            CsLocker innermost(cs);
            ++depth;
        }
    }
    EXPECT_EQ(depth, 3);
}

TEST(CsTest, StaysHeldUntilTheLastLockerOfTheThreadEnds) {
    Cs cs;
    std::atomic<bool> outerEnded{false}, sawOuterEnded{false};
    std::thread other;
    {
        CsLocker outer(cs);
        { CsLocker inner(cs); }
        // The thread starts after the inner locker has ended, so only the outer one can still keep
        // it out.
        other = std::thread([&] {
            CsLocker mine(cs);
            sawOuterEnded = outerEnded.load();
        });
        // Gives the other thread the chance to get in too early, if it could.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Set while the lock is still held: a thread let in by the inner locker's end could read
        // false during the sleep.
        outerEnded = true;
    }
    // Joining inside the block above would deadlock, since the other thread waits for the lock
    // held there.
    other.join();
    EXPECT_TRUE(sawOuterEnded);
}

TEST(CsTest, SerialisesThreadsAndIsReleasedOnEveryWayOut) {
    constexpr int kThreads = 4, kRounds = 2000;
    Cs cs;
    long counter = 0;  // deliberately not atomic: the lock alone guards it
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                try {
                    CsLocker outer(cs);
                    CsLocker inner(cs);
                    ++counter;
                    // Thrown after the increment, so the total is unaffected; unwinding must
                    // release both lockers or the other threads would block.
                    if (i % 3 == 0)
                        throw std::runtime_error("leave early");
                } catch (const std::runtime_error&) {
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}

}  // namespace
