// Work a start does beside the window runs only on a processor nothing else wants: the thread that
// asks is lowered and no other, and the day's backup copies from such a thread.
#include "backup/schedule.hpp"
#include "fixture.hpp"
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using test::CoreTest;

bool in_background() {
#ifdef _WIN32
    return GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_IDLE;
#else
    int policy = 0;
    sched_param param{};
    return pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy == SCHED_IDLE;
#endif
}

TEST(RunInBackground, LowersTheCallingThreadAlone) {
    bool lowered = false;
    std::thread worker([&] {
        expenses::run_in_background();
        lowered = in_background();
    });
    worker.join();
    EXPECT_TRUE(lowered);
    EXPECT_FALSE(in_background()) << "the thread that started it stays as it was";
}

TEST_F(CoreTest, TheDaysBackupCopiesInTheBackground) {
    std::atomic<int> steps = 0;
    std::atomic<int> lowered = 0;
    expenses::DailyBackupOptions options;
    options.pages_per_step = 1;
    options.between_steps = [&](std::stop_token) {
        ++steps;
        if (in_background()) ++lowered;
    };
    expenses::DailyBackup daily(*db_, dir_.file("backups"), expenses::LocalTime{2026, 12, 17, 8, 0, 0}, options);
    // Only a hang reaches the bound.
    ASSERT_TRUE(daily.wait_for(std::chrono::seconds(60)));
    EXPECT_GT(steps.load(), 0);
    EXPECT_EQ(lowered.load(), steps.load());
}

}  // namespace
