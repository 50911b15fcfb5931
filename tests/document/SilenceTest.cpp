// Silence not written yet (a fresh 8-bit buffer's 0x80s): no memory until
// it is needed, and every operation sees it as the written silence.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "RandomEdits.h"
#include "support/DeferSilence.h"
#include "support/ParallelGrain.h"

namespace {

using doctest::Doc;
using doctest::Snapshot;

// The samples as they are meant: a deferred silence as its 0x80s.
Snapshot::One Meant(const sl::Document& d) {
    Snapshot::One o = doctest::Take(d);
    if (d.SilenceDeferred()) o.bytes.assign(o.bytes.size(), 0x80);
    return o;
}
Snapshot Meant(const Doc& a, const Doc& b) { return {{Meant(a), Meant(b)}}; }

// Pages of [p, p + n) in memory.
std::size_t Resident(const std::uint8_t* p, std::size_t n) {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(p) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + n + page - 1) / page * page;
    std::vector<unsigned char> in((end - begin) / page);
    if (::mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0) return SIZE_MAX;
    std::size_t count = 0;
    for (unsigned char c : in) count += c & 1;
    return count;
}

// An 8-bit buffer of 16 MiB (the size from which its silence is deferred)
// is made without touching its pages; they come in with the first need.
TEST(DeferredSilence, CostsNoMemoryUntilNeeded) {
    struct Case {
        std::uint16_t bits, channels;
        bool deferred;
    };
    const std::uint32_t frames = 16u << 20;
    for (const Case c : {Case{8, 1, true}, Case{8, 2, true}, Case{16, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.bits) + "-bit, " + std::to_string(c.channels) + " ch");
        Doc d;
        ASSERT_TRUE(d.MakeSilence(frames, c.bits, c.channels, 44100));
        d.ResetDocument();
        EXPECT_EQ(d.SilenceDeferred(), c.deferred);
        const std::size_t bytes = std::size_t(d.wave->ByteSize());
        // The allocator's own bookkeeping at most (a huge page where the
        // system gives them unasked).
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        EXPECT_LE(Resident(d.wave->data, bytes) * page, std::size_t(4) << 20) << "a fresh silence is not in memory";
        d.RealizeSilence();
        EXPECT_FALSE(d.SilenceDeferred());
        if (c.deferred) {
            EXPECT_GE(Resident(d.wave->data, bytes), bytes / page);
        }
        for (std::size_t i : {std::size_t(0), bytes / 2, bytes - 1})
            EXPECT_EQ(d.wave->data[i], c.bits == 8 ? 0x80 : 0) << i;
    }
}

// A load (or any block put in the buffer's place before ResetDocument)
// ends the silence: its samples are its own.
TEST(DeferredSilence, ABlockReplacedKeepsItsBytes) {
    const sltest::DeferSilence defer;
    Doc d;
    ASSERT_TRUE(d.MakeSilence(100, 8, 1, 11025));
    d.ResetDocument();
    ASSERT_TRUE(d.SilenceDeferred());
    d.wave->Make(100, 8, 1, 11025);  // as a load does
    d.wave->data[5] = 7;
    d.ResetDocument();
    EXPECT_FALSE(d.SilenceDeferred());
    d.Erase();  // reads and writes the samples
    d.Undo();
    EXPECT_EQ(d.wave->data[5], 7);
}

// Two pairs alike but for Window2's fresh silence, written in one and not
// yet in the other: the same random operations of the program over both
// documents (with undos and redos between them) leave the same bytes.
TEST(DeferredSilence, EveryOperationSeesTheSilenceAsWritten) {
    const sltest::DeferSilence defer;
    const sltest::ParallelGrain grain(4, 4);
    int stillDeferred = 0;  // operations that left Window2's silence unwritten
    for (std::uint16_t bits : {8, 16})
        for (std::uint16_t channels : {1, 2})
            for (unsigned seed = 1; seed <= 8; ++seed) {
                SCOPED_TRACE(std::to_string(bits) + "-bit " + std::to_string(channels) + " ch, seed " +
                             std::to_string(seed));
                std::mt19937 random1(seed), random2(seed);
                Doc a1, b1, a2, b2;
                sl::DocumentPair pair1(a1, b1), pair2(a2, b2);
                for (sl::DocumentPair* p : {&pair1, &pair2}) p->SetHistory(5, 0);
                const std::uint32_t n = 40 + seed * 3;
                doctest::Fresh(a1, n, bits, channels, random1);
                doctest::Fresh(a2, n, bits, channels, random2);
                ASSERT_TRUE(b1.MakeSilence(n, bits, 1, 11025));
                b1.ResetDocument();
                ASSERT_EQ(b1.SilenceDeferred(), bits == 8);
                ASSERT_TRUE(b2.wave->Make(n, bits, 1, 11025));
                b2.ResetDocument();
                doctest::RandomEditor one{random1, pair1, a1, b1}, two{random2, pair2, a2, b2};
                for (int i = 0; i < 12; ++i) {
                    std::string what, what2;
                    ASSERT_EQ(one.Operate(what), two.Operate(what2));
                    ASSERT_EQ(what, what2);
                    ASSERT_TRUE(Meant(a1, b1) == Meant(a2, b2)) << "op " << i << " " << what;
                    stillDeferred += b1.SilenceDeferred();
                    if (i % 3 == 2) {
                        pair1.Undo();
                        pair2.Undo();
                        ASSERT_TRUE(Meant(a1, b1) == Meant(a2, b2)) << "op " << i << " " << what << ", undone";
                    }
                }
                while (pair1.CanUndo()) {
                    pair1.Undo();
                    pair2.Undo();
                    ASSERT_TRUE(Meant(a1, b1) == Meant(a2, b2)) << "undone all the way";
                }
            }
    EXPECT_GT(stillDeferred, 0) << "operations on Window1 alone while Window2's silence waited";
}

}  // namespace
