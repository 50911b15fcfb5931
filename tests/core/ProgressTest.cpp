// Progress of the long operations: rising percentages, on the calling
// thread only, and nothing without a handler.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/Signal.h"
#include "core/WavBytes.h"
#include "platform/Progress.h"

namespace {

// Collects what the progress handler receives. A Recorder has to be created on the thread that
// starts the operation, because that thread's id is stored at construction and compared in every
// report.
struct Recorder {
    std::vector<int> seen;
    std::thread::id caller = std::this_thread::get_id();
    bool otherThread = false;
    // The handler is a plain function pointer with a context pointer, hence a static method that
    // gets its object back from self.
    static void On(int percent, void* self) {
        auto* r = static_cast<Recorder*>(self);
        r->seen.push_back(percent);
        r->otherThread |= std::this_thread::get_id() != r->caller;
    }
};

TEST(Progress, LongOperationsReportRisingPercentagesOnTheCallingThread) {
    constexpr std::uint32_t kFrames = 6u << 20;
    WaveData src, half, same, out;
    ASSERT_TRUE(src.Make(kFrames, 16, 2, 44100));
    ASSERT_TRUE(half.Make(kFrames / 2, 16, 1, 22050));
    ASSERT_TRUE(same.Make(kFrames, 16, 1, 44100));
    wavtest::TempDir dir;
    const std::string file = dir.File("p.wav");
    sl::StretchParams params;
    params.factor = 1.5;
    params.hi = kFrames - 1;
    const struct {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"down-sampling", [&] { sl::ConvertCopyMean(&half, &src); }},
        {"equal rates", [&] { sl::ConvertCopy(&same, &src, 0, 0, 0, 0, 1); }},
        {"stretching",
         [&] {
             // The output has to be sized by StretchLength with the same parameters that
             // StretchFill then receives.
             ASSERT_TRUE(out.Make(sl::StretchLength(src, params), 16, 2, 44100));
             sl::StretchFill(src, params, out);
         }},
        {"writing", [&] { ASSERT_TRUE(src.Write(file.c_str())); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, since the percentages start again with each operation.
        Recorder r;
        sl::SetProgressHandler(&Recorder::On, &r);
        c.run();
        // Cleared before r goes out of scope, as the handler still holds its address.
        sl::SetProgressHandler(nullptr, nullptr);
        // A loop over the threads may finish between two reports of the
        // calling thread: at least one report.
        EXPECT_FALSE(r.seen.empty());
        EXPECT_TRUE(std::is_sorted(r.seen.begin(), r.seen.end()));
        // Sorted and without equal neighbours together mean strictly rising.
        EXPECT_TRUE(std::adjacent_find(r.seen.begin(), r.seen.end()) == r.seen.end());  // only changes
        if (!r.seen.empty()) {
            EXPECT_LE(r.seen.back(), 100);
        }
        EXPECT_FALSE(r.otherThread);
    }
}

TEST(Progress, NothingIsReportedWithoutAHandlerOrFromAnotherThread) {
    Recorder r;
    sl::SetProgressHandler(&Recorder::On, &r);
    // Joined before seen is read, so the empty list proves the report was dropped and not merely
    // late.
    std::thread([] { sl::ReportProgress(1, 2); }).join();
    EXPECT_TRUE(r.seen.empty());
    sl::ReportProgress(1, 4);
    // 1 of 4 is 25 percent both times, and the repeated value is not passed on.
    sl::ReportProgress(1, 4);
    EXPECT_EQ(r.seen, std::vector<int>{25});
    sl::SetProgressHandler(nullptr, nullptr);
    sl::ReportProgress(3, 4);
    EXPECT_EQ(r.seen, std::vector<int>{25});
}

}  // namespace
