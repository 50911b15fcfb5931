// The host with real libraries: the block a plug-in receives, its answers
// (undo ranges, new buffers, result codes), and libraries that are broken.
#include <dlfcn.h>
#include <malloc.h>
#include <sys/wait.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "TestPluginSeen.h"
#include "panels/DlgMulti.h"
#include "platform/Beep.h"
#include "plugin/DlgDLL.h"
#include "plugin/PluginHost.h"
#include "slfunc/slfunc.h"
#include "support/DeferSilence.h"
#include "support/PathNames.h"
#include "tests/plugin/PluginTestSupport.h"

using plugtest::ModalScript;

namespace {

// The test's own handle keeps the library (and what it saw) loaded between
// the host's loads.
class SeenHandle {
public:
    SeenHandle() : handle_(dlopen(TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {}
    ~SeenHandle() {
        if (handle_) dlclose(handle_);
    }
    TestPluginSeen& Seen() const {
        auto f = reinterpret_cast<void* (*)()>(dlsym(handle_, "TestLastRun"));
        return *static_cast<TestPluginSeen*>(f());
    }

    void* Handle() const { return handle_; }

private:
    void* handle_;
};

// Little-endian bytes of a value, as the block must hold them.
template <typename T>
void Put(std::vector<unsigned char>& out, T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(bytes[i]);  // the host is little-endian
}
void PutPointer(std::vector<unsigned char>& out, const void* p) {
    const auto v = reinterpret_cast<std::uintptr_t>(p);
    for (std::size_t i = 0; i < sizeof(void*); ++i) out.push_back((v >> (8 * i)) & 0xFF);
}

class PluginHostTest : public plugtest::PluginShellTest {
protected:
    void Fill(TWnd1* v, std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::int32_t value) {
        v->NewData(length, bits, channels, 11025);
        for (std::uint32_t i = 0; i < length; ++i)
            for (std::uint16_t c = 0; c < channels; ++c) v->wave->DataWrite(i, c, value);
    }
    std::int32_t Run(const char* path, double mode, double factor2 = 1.0) {
        return sl::RunPlugin(path, *Main()->Pair(), mode, factor2, Main(), Main());
    }
    SeenHandle lib;
};

TEST(PluginBlock, SizesAndOffsetsOfThePackedRecords) {
    EXPECT_EQ(sizeof(PluginWaveInfo), sizeof(void*) == 8 ? 38u : 34u);
    EXPECT_EQ(sizeof(PluginParamBlock), sizeof(void*) == 8 ? 86u : 74u);
    EXPECT_EQ(offsetof(PluginParamBlock, window2), sizeof(PluginWaveInfo));
    EXPECT_EQ(offsetof(PluginParamBlock, active), 2 * sizeof(PluginWaveInfo));
    EXPECT_EQ(sizeof(PluginUndoRequest), 11u);
    EXPECT_EQ(offsetof(PluginUndoRequest, last), 7u);
}

TEST_F(PluginHostTest, PluginReceivesBothViewsByteForByte) {
    Start();
    Fill(W1(), 40, 16, 2, 1000);
    Fill(W2(), 7, 8, 1, 100);
    W1()->selStart = 3;
    W1()->selEnd = 30;
    W1()->SetChannel(1);
    W2()->selStart = W2()->selEnd = 5;
    Activate(2);

    // Factor of Window1 0.1 (mode 0: the plug-in changes nothing), of Window2 2.5.
    EXPECT_EQ(Run(TEST_PLUGIN, 0.1, 2.5), 0);
    const TestPluginSeen& seen = lib.Seen();
    ASSERT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.widget, static_cast<void*>(Main()));

    std::vector<unsigned char> expected;
    PutPointer(expected, W1()->wave->data);
    Put<std::uint32_t>(expected, 40);
    Put<std::uint32_t>(expected, 11025);
    Put<std::uint16_t>(expected, 2);
    Put<std::uint16_t>(expected, 16);
    Put<std::uint32_t>(expected, 3);
    Put<std::uint32_t>(expected, 30);
    Put<double>(expected, double(0.1f));  // the bar's value in single precision
    Put<std::uint16_t>(expected, 2);      // the second channel, counted from 1
    PutPointer(expected, W2()->wave->data);
    Put<std::uint32_t>(expected, 7);
    Put<std::uint32_t>(expected, 11025);
    Put<std::uint16_t>(expected, 1);
    Put<std::uint16_t>(expected, 8);
    Put<std::uint32_t>(expected, 5);
    Put<std::uint32_t>(expected, 5);
    Put<double>(expected, 2.5);
    Put<std::uint16_t>(expected, 1);
    Put<std::uint16_t>(expected, 2);  // Window2 is the target
    ASSERT_EQ(expected.size(), sizeof(PluginParamBlock) - sizeof(void*));
    const std::vector<unsigned char> got(seen.block, seen.block + expected.size());
    EXPECT_EQ(got, expected);
    void* handle = nullptr;
    std::memcpy(&handle, seen.block + expected.size(), sizeof handle);
    EXPECT_NE(handle, nullptr);
}

TEST_F(PluginHostTest, InPlaceChangeAsksForAnUndoRangeOfTheTarget) {
    struct Case {
        int target;
        std::int32_t result;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 2}}) {
        SCOPED_TRACE(c.target);
        Start();
        Fill(W1(), 30, 8, 1, 100);
        Fill(W2(), 30, 8, 1, 100);
        TWnd1* t = c.target == 1 ? W1() : W2();
        Activate(c.target);
        t->selStart = 10;
        t->selEnd = 19;
        EXPECT_EQ(Run(TEST_PLUGIN, 1), c.result);
        EXPECT_EQ(lib.Seen().answers[0], 1);
        for (std::uint32_t i = 0; i < 30; ++i)
            EXPECT_EQ(t->wave->DataRead(i, 0), (i >= 10 && i <= 19) ? 101u : 100u) << i;
        EXPECT_TRUE(t->fUndo);
        EXPECT_TRUE(t->fEditChange);
        EXPECT_EQ(Main()->UndoOwner(), c.target);
        Main()->CmUndo();
        for (std::uint32_t i = 0; i < 30; ++i) EXPECT_EQ(t->wave->DataRead(i, 0), 100u) << i;
        Stop();
    }
}

// A result code that says samples changed marks that view changed, with or
// without an undo request; so does a buffer taken over through 32702.
TEST_F(PluginHostTest, ChangedSamplesMarkTheirViewChanged) {
    struct Case {
        double mode;
        int target;
        bool changed1, changed2;
    };
    const Case cases[] = {
        {8, 1, true, false},                           // in place, no undo asked for, result 1
        {8, 2, false, true},                           // result 2
        {1, 2, false, true},                           // with its undo request
        {2, 1, true, true},                            // new buffers, result 3
        {0.1, 1, false, false}, {4, 1, false, false},  // an invalid code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.target);
        Start();
        Fill(W1(), 30, 8, 1, 100);
        Fill(W2(), 30, 8, 1, 100);
        Activate(c.target);
        ASSERT_FALSE(Main()->IsModified());
        Run(TEST_PLUGIN, c.mode);
        EXPECT_EQ(W1()->fEditChange, c.changed1);
        EXPECT_EQ(W2()->fEditChange, c.changed2);
        EXPECT_EQ(Main()->IsModified(), c.changed1 || c.changed2);  // the exit question asks
        Stop();
    }

    // 32702 alone, outside a run.
    Start();
    Fill(W1(), 30, 8, 1, 100);
    Fill(W2(), 30, 8, 1, 100);
    PluginParamBlock block{};
    for (PluginWaveInfo* info : {&block.window1, &block.window2}) {
        WaveData w;
        ASSERT_TRUE(w.Make(12, 8, 1, 11025));
        info->data = w.data;
        w.data = nullptr;  // the view takes it over
        info->length = 12;
        info->rate = 11025;
        info->channels = 1;
        info->bits = 8;
        info->channel = 1;
    }
    // As a plug-in does, the blocks the views held are freed once the host took the new ones.
    std::uint8_t* const before[] = {W1()->wave->data, W2()->wave->data};
    EXPECT_EQ(Send(Main(), sl::MSG_PLUGIN_SET_BUFFERS, 0, reinterpret_cast<std::intptr_t>(&block)), 1);
    for (std::uint8_t* old : before) std::free(old);
    EXPECT_TRUE(W1()->fEditChange);
    EXPECT_TRUE(W2()->fEditChange);
}

TEST_F(PluginHostTest, NewBuffersAreTakenOverAndViewsRecomputed) {
    Start();
    Fill(W1(), 50, 8, 1, 90);
    Activate(1);
    EXPECT_EQ(Run(TEST_PLUGIN, 2), 3);
    EXPECT_EQ(lib.Seen().answers[0], 1);
    EXPECT_EQ(W1()->wave->length, 100u);
    EXPECT_EQ(W1()->wave->DataRead(99, 0), 128u);
    EXPECT_EQ(W1()->selStart, 1u);
    EXPECT_EQ(W1()->selEnd, 4u);
    EXPECT_EQ(W2()->wave->length, 3u);
    EXPECT_EQ(W2()->wave->channels, 2);
    EXPECT_EQ(W2()->wave->bits, 16);
    EXPECT_EQ(W2()->wave->rate, 22050u);
    EXPECT_EQ(W2()->channel, 1);
    EXPECT_EQ(W2()->selEnd, 2u);  // kept inside the new buffer
    // The closing refresh of the command reads the new format.
    Send(Main(), sl::WM_USER, sl::USER_REFRESH);
    EXPECT_EQ(sl::CurrentDataInfo.length, 100u);
    // The views draw the new buffers (their pictures were rebuilt, no crash).
    W2()->Redraw();
}

// 32702 takes a block only when it holds the whole record (length x
// channels x width), as measured by the allocator; a refused record changes
// nothing of its view, and its block stays the plug-in's. Blocks of 16k + 8
// bytes are exactly what glibc's malloc (and the sanitizers') hands out, so
// their usable size is the size asked for.
TEST_F(PluginHostTest, SetBuffersRefusesARecordLongerThanItsBlock) {
    struct Case {
        const char* what;
        std::size_t block;  // bytes asked of malloc; 0: a null block
        std::uint32_t length;
        std::uint16_t bits, channels;
        bool taken;
    };
    const Case cases[] = {
        {"1000 bytes declared as 50000 frames", 1000, 50000, 8, 1, false},
        {"8-bit mono, exactly the block", 1000, 1000, 8, 1, true},
        {"8-bit mono, one byte more", 1000, 1001, 8, 1, false},
        {"8-bit stereo, exactly", 1000, 500, 8, 2, true},
        {"8-bit stereo, one frame more", 1000, 501, 8, 2, false},
        {"16-bit mono, exactly", 1000, 500, 16, 1, true},
        {"16-bit mono, one frame more", 1000, 501, 16, 1, false},
        {"16-bit stereo, exactly", 1000, 250, 16, 2, true},
        {"16-bit stereo, one frame more", 1000, 251, 16, 2, false},
        {"fewer frames than the block holds", 1000, 10, 16, 2, true},
        {"null block", 0, 100, 8, 1, false},
        {"4 GiB, which is 0 in 32 bits", 1000, 1u << 30, 16, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        Fill(W1(), 30, 8, 1, 100);
        Fill(W2(), 40, 16, 2, 200);
        for (TWnd1* v : {W1(), W2()}) {
            v->selStart = 3;
            v->selEnd = 9;
            v->SaveUndoForChange(2, 5, 0);
            v->MarkSaved();
        }
        struct Before {
            std::uint8_t* data;
            std::vector<std::uint8_t> bytes;
            std::uint32_t length, rate, selStart, selEnd;
            std::uint16_t channels, bits;
            int channel;
            bool undo, undoSwap;
            std::uint8_t* undoData;
        } before[2];
        TWnd1* views[2] = {W1(), W2()};
        for (int i = 0; i < 2; ++i) {
            const WaveData& w = *views[i]->wave;
            before[i] = {w.data,
                         std::vector<std::uint8_t>(w.data, w.data + w.ByteSize()),
                         w.length,
                         w.rate,
                         views[i]->selStart,
                         views[i]->selEnd,
                         w.channels,
                         w.bits,
                         views[i]->channel,
                         views[i]->fUndo,
                         views[i]->fUndoSwap,
                         views[i]->waveUndo->data};
        }
        // Both windows get the case's record, each with its own block.
        PluginParamBlock block{};
        std::uint8_t* blocks[2] = {};
        for (int i = 0; i < 2; ++i) {
            PluginWaveInfo& info = i == 0 ? block.window1 : block.window2;
            if (c.block) {
                blocks[i] = static_cast<std::uint8_t*>(std::malloc(c.block));
                ASSERT_NE(blocks[i], nullptr);
                ASSERT_EQ(malloc_usable_size(blocks[i]), c.block);
                std::memset(blocks[i], 0x55, c.block);
            }
            info.data = blocks[i];
            info.length = c.length;
            info.rate = 22050;
            info.channels = c.channels;
            info.bits = c.bits;
            info.selStart = 0;
            info.selEnd = 3;
            info.channel = 1;
        }
        const std::uint64_t beeps = sl::BeepCount();
        EXPECT_EQ(Send(Main(), sl::MSG_PLUGIN_SET_BUFFERS, 0, reinterpret_cast<std::intptr_t>(&block)),
                  c.taken ? 1 : 0);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i + 1);
            TWnd1& v = *views[i];
            const WaveData& w = *v.wave;
            if (c.taken) {
                EXPECT_EQ(w.data, blocks[i]);
                EXPECT_EQ(w.length, c.length);
                EXPECT_EQ(w.bits, c.bits);
                EXPECT_EQ(w.channels, c.channels);
                EXPECT_TRUE(v.fEditChange);
                continue;
            }
            const Before& b = before[i];
            EXPECT_EQ(w.data, b.data);
            EXPECT_EQ(w.length, b.length);
            EXPECT_EQ(w.rate, b.rate);
            EXPECT_EQ(w.channels, b.channels);
            EXPECT_EQ(w.bits, b.bits);
            if (w.data == b.data && w.ByteSize() == b.bytes.size()) {
                EXPECT_EQ(std::memcmp(w.data, b.bytes.data(), b.bytes.size()), 0);
            }
            EXPECT_EQ(v.channel, b.channel);
            EXPECT_EQ(v.selStart, b.selStart);
            EXPECT_EQ(v.selEnd, b.selEnd);
            EXPECT_FALSE(v.fEditChange);
            EXPECT_EQ(v.fUndo, b.undo);
            EXPECT_EQ(v.fUndoSwap, b.undoSwap);
            EXPECT_EQ(v.waveUndo->data, b.undoData);
        }
        if (!c.taken) {
            EXPECT_GT(sl::BeepCount(), beeps);
            EXPECT_FALSE(Main()->IsModified());
        }
        // A block the host did not take is still the plug-in's to free, and so
        // is the block a window held before the host took a new one.
        for (int i = 0; i < 2; ++i) {
            if (views[i]->wave->data != blocks[i])
                std::free(blocks[i]);
            else if (before[i].data != blocks[i])
                std::free(before[i].data);
        }
        Stop();
    }
}

// PluginSetBuffers from a plug-in, with every pair of records it may hand
// over, good and bad (the kinds of TestPlugin.cpp's mode 9). The host takes
// both or neither; the plug-in then frees what the answer leaves it. Every
// block keeps one owner: the views show and save the bytes they should, and
// the sanitized build reports any block freed twice or left behind.
TEST_F(PluginHostTest, SetBuffersTakesBothRecordsOrNeither) {
    enum Kind {
        Keep,
        Fresh,
        Other,
        Same,
        Null,
        Bits12,
        Channels3,
        Rate0,
        Length0,
        TooLong,
        UndoCopy,
        InsideHost,
        Misaligned,
        Static,
        Stack,
        kKinds
    };
    const char* const names[kKinds] = {"keep",       "fresh",  "other",   "same",     "null", "bits12",
                                       "channels3",  "rate0",  "length0", "too long", "undo", "inside the host's block",
                                       "misaligned", "static", "stack"};
    auto good = [](int k) { return k == Keep || k == Fresh || k == Other || k == Same; };
    struct Window {
        std::uint8_t* data;
        std::vector<std::uint8_t> bytes;
        std::uint32_t length, rate;
        std::uint16_t channels, bits;
    };
    auto look = [](const TWnd1& v) {
        const WaveData& w = *v.wave;
        return Window{w.data, std::vector<std::uint8_t>(w.data, w.data + w.ByteSize()), w.length, w.rate, w.channels,
                      w.bits};
    };
    // The fresh block of window i (0 or 1): 24 stereo 16-bit frames at 8000 Hz.
    auto fresh = [](int i) {
        Window w{nullptr, {}, 24, 8000, 2, 16};
        for (std::uint32_t k = 0; k < 24 * 4; ++k) w.bytes.push_back(std::uint8_t(7 * k + i + 1));
        return w;
    };
    const QString saved = dir.filePath("saved.wav");
    Start();
    for (int k1 = 0; k1 < kKinds; ++k1) {
        for (int k2 = 0; k2 < kKinds; ++k2) {
            if (k1 == Same) continue;  // Window2's record is the one that repeats
            SCOPED_TRACE(testing::Message() << names[k1] << " + " << names[k2]);
            Fill(W1(), 40, 8, 1, 0);
            for (std::uint32_t i = 0; i < 40; ++i) W1()->wave->data[i] = std::uint8_t(3 * i + 1);
            Fill(W2(), 30, 16, 2, 0);
            for (std::uint32_t i = 0; i < 120; ++i) W2()->wave->data[i] = std::uint8_t(5 * i + 2);
            for (TWnd1* v : {W1(), W2()}) v->SaveUndoForChange(0, 3, 0);
            lib.Seen().undo[0] = W1()->waveUndo->data;
            lib.Seen().undo[1] = W2()->waveUndo->data;
            const Window before[2] = {look(*W1()), look(*W2())};
            const std::uint64_t beeps = sl::BeepCount();

            ASSERT_EQ(Run(TEST_PLUGIN, 9, 16 * k1 + k2), 3);
            const TestPluginSeen& seen = lib.Seen();
            const bool twice = k2 == Same || (k1 == Keep && k2 == Other) || (k1 == Other && k2 == Keep);
            const bool taken = good(k1) && good(k2) && !twice;
            EXPECT_EQ(seen.answers[0], taken ? 1 : 0);
            EXPECT_EQ(sl::BeepCount() > beeps, !taken);
            Window expected[2] = {before[0], before[1]};
            if (taken) {
                for (int i = 0; i < 2; ++i) {
                    const int k = i == 0 ? k1 : k2;
                    expected[i] = k == Fresh   ? fresh(i)
                                  : k == Other ? before[1 - i]
                                  : k == Same  ? expected[0]
                                               : before[i];
                    expected[i].data = static_cast<std::uint8_t*>(seen.sent[i]);
                }
            }
            // The plug-in freed the old blocks nobody names again, or the new ones it made.
            int left = 0;
            for (int i = 0; i < 2; ++i) {
                const int k = i == 0 ? k1 : k2;
                left += taken ? (before[i].data != expected[0].data && before[i].data != expected[1].data)
                              : (k == Fresh || (k >= Bits12 && k <= TooLong) || k == Misaligned);
            }
            EXPECT_EQ(seen.kept, left);
            TWnd1* views[2] = {W1(), W2()};
            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE(i + 1);
                const Window now = look(*views[i]);
                EXPECT_EQ(now.data, expected[i].data);
                EXPECT_EQ(now.length, expected[i].length);
                EXPECT_EQ(now.rate, expected[i].rate);
                EXPECT_EQ(now.channels, expected[i].channels);
                EXPECT_EQ(now.bits, expected[i].bits);
                EXPECT_EQ(now.bytes, expected[i].bytes);
            }
            // What Save writes is what Window1 holds.
            ui.saveAnswers.push_back(saved);
            ASSERT_TRUE(app->CmSaveAs());
            QFile file(saved);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray wav = file.readAll();
            const qsizetype at = wav.indexOf("data");
            ASSERT_GE(at, 0);
            EXPECT_EQ(std::vector<std::uint8_t>(wav.begin() + at + 8, wav.end()), expected[0].bytes);
        }
    }
}

TEST_F(PluginHostTest, WholeBufferUndoOfBothWindows) {
    Start();
    Fill(W1(), 20, 8, 2, 60);
    Fill(W2(), 20, 8, 1, 70);
    EXPECT_EQ(Run(TEST_PLUGIN, 3), 3);
    EXPECT_EQ(lib.Seen().answers[0], 1);
    EXPECT_EQ(W1()->wave->DataRead(5, 1), 128u);
    EXPECT_TRUE(W1()->fUndoSwap && W2()->fUndoSwap);
    EXPECT_TRUE(W1()->fEditChange && W2()->fEditChange);
    Main()->CmUndo();
    EXPECT_EQ(W1()->wave->DataRead(5, 1), 60u);
    EXPECT_EQ(W2()->wave->DataRead(5, 0), 70u);
}

TEST_F(PluginHostTest, GarbageAnswersChangeNothing) {
    Start();
    Fill(W1(), 20, 8, 1, 60);
    const std::uint8_t* before = W1()->wave->data;
    // A result code outside 0..3.
    EXPECT_EQ(Run(TEST_PLUGIN, 4), 0);
    // A record with a width no buffer has: refused with a beep, the old buffer stays.
    const std::uint64_t beeps = sl::BeepCount();
    EXPECT_EQ(Run(TEST_PLUGIN, 5), 3);
    EXPECT_EQ(lib.Seen().answers[0], 0);
    EXPECT_GT(sl::BeepCount(), beeps);
    EXPECT_EQ(W1()->wave->data, before);
    EXPECT_EQ(W1()->wave->bits, 8);
    EXPECT_EQ(W1()->wave->DataRead(3, 0), 60u);
    // One block for both windows would be freed twice: both keep their own.
    std::uint8_t* const before2 = W2()->wave->data;
    EXPECT_EQ(Run(TEST_PLUGIN, 6), 3);
    EXPECT_EQ(lib.Seen().answers[0], 0);
    EXPECT_EQ(W1()->wave->data, before);
    EXPECT_EQ(W2()->wave->data, before2);
    // Exchanging them is a sound request.
    EXPECT_EQ(Run(TEST_PLUGIN, 7), 3);
    EXPECT_EQ(lib.Seen().answers[0], 1);
    EXPECT_EQ(W1()->wave->data, before2);
    EXPECT_EQ(W2()->wave->data, before);
    EXPECT_EQ(Run(TEST_PLUGIN, 7), 3);
    // Requests the host cannot use are ignored.
    PluginUndoRequest bad{};
    bad.window = 7;
    const bool undo1 = W1()->fUndo, undo2 = W2()->fUndo, changed = W1()->fEditChange;
    EXPECT_EQ(Send(Main(), sl::MSG_PLUGIN_SAVE_UNDO, 0, reinterpret_cast<std::intptr_t>(&bad)), 1);
    EXPECT_EQ(W1()->fUndo, undo1);
    EXPECT_EQ(W2()->fUndo, undo2);
    EXPECT_EQ(W1()->fEditChange, changed);
    EXPECT_EQ(Send(Main(), sl::MSG_PLUGIN_SAVE_UNDO, 0, 0), 1);
    EXPECT_EQ(Send(Main(), sl::MSG_PLUGIN_SET_BUFFERS, 0, 0), 0);
    EXPECT_EQ(W1()->wave->data, before);
}

TEST_F(PluginHostTest, LibrariesThatCannotRunRunNothing) {
    Start();
    Fill(W1(), 20, 8, 1, 60);
    const QString junk = MakeJunk("junk.so");
    const std::string missing = dir.filePath("gone.so").toStdString();
    struct Case {
        std::string path;
        std::string name;     // the probe's answer
        std::int32_t result;  // of a run in mode 1 (the selection gains 1)
    };
    const std::vector<Case> cases = {
        {TEST_PLUGIN, "ﾃｽﾄ", 1},
        {TEST_PLUGIN_NOINFO, "", 1},  // only the registration needs the name
        {TEST_PLUGIN_NULLINFO, "", 1},
        {TEST_PLUGIN_NOEXEC, "ﾃｽﾄ", 0},
        {junk.toStdString(), "", 0},
        {missing, "", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(sl::ProbePlugin(c.path), c.name);
        W1()->wave->DataWrite(0, 0, 60);
        EXPECT_EQ(sl::RunPlugin(c.path, *Main()->Pair(), 1, 1, Main(), Main()), c.result);
        EXPECT_EQ(W1()->wave->DataRead(0, 0), c.result ? 61u : 60u);
        EXPECT_FALSE(sl::PluginRunning);
    }
    EXPECT_TRUE(boxes.empty());

    // A name without a directory is a file here, never one found elsewhere.
    CopyAs(TEST_PLUGIN, "bare.so");
    QDir::setCurrent(dir.path());
    EXPECT_EQ(sl::ProbePlugin("bare.so"), "ﾃｽﾄ");
    EXPECT_EQ(sl::ProbePlugin("libc.so.6"), "");

    // No second run while one is in progress.
    const int runs = lib.Seen().runs;
    sl::PluginRunning = true;
    EXPECT_EQ(Run(TEST_PLUGIN, 1), 0);
    sl::PluginRunning = false;
    EXPECT_EQ(lib.Seen().runs, runs);
}

// Plug-ins registered under names that are bytes, not text (or awkward
// text): the settings file keeps each (escaped when it cannot stand as it
// is), the dialog lists it and remembers the choice as "r", and it runs.
TEST_F(PluginHostTest, APluginRegisteredUnderANameThatIsBytesRuns) {
    Start();
    for (const pathnames::NameCase& c : pathnames::kNames) {
        SCOPED_TRACE(c.label);
        PutIni("DLL", "n", "0");
        const std::string path = dir.path().toStdString() + "/" + c.name + ".so";
        ASSERT_TRUE(QFile::copy(QStringLiteral(TEST_PLUGIN), dir.filePath(QStringLiteral("plain.so"))));
        ASSERT_EQ(::rename(dir.filePath(QStringLiteral("plain.so")).toLocal8Bit().constData(), path.c_str()), 0);
        ASSERT_TRUE(sl::plugins::AddEntry(path));
        EXPECT_EQ(Ini("DLL", c.asItIs ? "1" : "1.escaped") == path, c.asItIs);
        EXPECT_EQ(sl::plugins::ReadEntry(1), path);
        EXPECT_EQ(sl::plugins::FindEntry(path), 1);
        {
            sl::TDlgDLL d;
            ASSERT_EQ(d.List()->count(), 1);
            EXPECT_EQ(d.List()->item(0)->text(), QString::fromUtf8("ﾃｽﾄ"));
            d.List()->setCurrentRow(0);
            d.accept();
        }
        EXPECT_EQ(sl::CurrentPluginPath, path);
        EXPECT_EQ(sl::plugins::ReadRemembered(), path);
        W1()->wave->DataWrite(0, 0, 60);
        EXPECT_EQ(sl::RunPlugin(path, *Main()->Pair(), 1, 1, Main(), Main()), 1);  // adds 1 in place
        EXPECT_EQ(W1()->wave->DataRead(0, 0), 61u);
    }
}

// A plug-in carries the version of the header it was built with; one without
// counts as version 1. A version this host does not know is refused by the
// probe, with the reason, and never run.
TEST_F(PluginHostTest, InterfaceVersionsTheHostDoesNotKnowAreRefused) {
    Start();
    Fill(W1(), 20, 8, 1, 60);
    W1()->selStart = W1()->selEnd = 0;
    struct Case {
        const char* path;
        bool known;
        const char* reason;  // part of the probe's reason when not known
    };
    const Case cases[] = {
        {TEST_PLUGIN, true, nullptr},  // SONOLITH_PLUGIN_DEFINE_VERSION
        {TEST_PLUGIN_NOVERSION, true, nullptr},
        {TEST_PLUGIN_VERSION0, false, "ﾌﾟﾗｸﾞｲﾝ API ﾊﾞｰｼﾞｮﾝ 0 には対応していません"},
        {TEST_PLUGIN_VERSION2, false, "ﾌﾟﾗｸﾞｲﾝ API ﾊﾞｰｼﾞｮﾝ 2 には対応していません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const sl::PluginProbe p = sl::ProbePlugins({c.path}).front();
        EXPECT_EQ(p.name, c.known ? "ﾃｽﾄ" : "");
        EXPECT_EQ(p.unusable, !c.known);
        if (c.reason) {
            EXPECT_NE(p.why.find(c.reason), std::string::npos) << p.why;
        }
        W1()->wave->DataWrite(0, 0, 60);
        EXPECT_EQ(Run(c.path, 1), c.known ? 1 : 0);
        EXPECT_EQ(W1()->wave->DataRead(0, 0), c.known ? 61u : 60u);
    }
    const std::uint32_t version = SONOLITH_PLUGIN_API_VERSION;
    EXPECT_EQ(*static_cast<const std::uint32_t*>(dlsym(lib.Handle(), "SLApiVersion")), version);
}

// SLInfo is asked in a child process: a library that crashes while it loads
// or names itself ends that child only. Side by side with good ones, each
// gets its own answer; no child is left behind.
TEST_F(PluginHostTest, ProbesThatCrashEndOnlyTheirChild) {
    const std::string junk = MakeJunk("junk.so").toStdString();
    const std::vector<std::string> paths = {TEST_PLUGIN_CRASHINFO, TEST_PLUGIN, TEST_PLUGIN_CRASHLOAD, junk,
                                            TEST_PLUGIN_NULLINFO};
    const std::vector<sl::PluginProbe> probes = sl::ProbePlugins(paths);
    ASSERT_EQ(probes.size(), paths.size());
    const std::string crashed = "読み込みか SLInfo の途中で異常終了しました (SIGSEGV)。";
    EXPECT_EQ(probes[0].why, crashed);
    EXPECT_TRUE(probes[0].unusable);
    EXPECT_EQ(probes[1].name, "ﾃｽﾄ");
    EXPECT_FALSE(probes[1].unusable);
    EXPECT_EQ(probes[2].why, crashed);
    EXPECT_TRUE(probes[2].unusable);
    EXPECT_NE(probes[3].why.find("junk.so"), std::string::npos) << probes[3].why;  // the loader's words
    EXPECT_FALSE(probes[3].unusable);
    EXPECT_EQ(probes[4].name, "");
    EXPECT_EQ(probes[4].why, "");
    EXPECT_FALSE(probes[4].unusable);
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(probes[i].name.empty(), i != 1) << i;
    int status;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // The editor goes on.
    Start();
    Fill(W1(), 20, 8, 1, 60);
    W1()->selStart = W1()->selEnd = 0;
    EXPECT_EQ(Run(TEST_PLUGIN, 1), 1);
}

TEST_F(PluginHostTest, PluginWrittenInC) {
    Start();
    Fill(W1(), 25, 8, 1, 60);
    EXPECT_EQ(sl::ProbePlugin(TEST_PLUGIN_C), "C");
    EXPECT_EQ(sl::RunPlugin(TEST_PLUGIN_C, *Main()->Pair(), 25, 1, Main(), Main()), 1);
    EXPECT_EQ(sl::RunPlugin(TEST_PLUGIN_C, *Main()->Pair(), 24, 1, Main(), Main()), 0);
}

TEST(PluginSend, HelperSendsThroughTheHostObject) {
    struct Target : sl::MessageTarget {
        std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
            got = {msg, w, l};
            return 42;
        }
        std::tuple<std::uint32_t, std::uintptr_t, std::intptr_t> got{};
    } target;
    sl::HostWindow host = sl::MakeHostWindow(nullptr, &target);
    EXPECT_EQ(SendHostMessage(&host, 32701, 5, -6), 42);
    EXPECT_EQ(target.got, std::make_tuple(32701u, std::uintptr_t(5), std::intptr_t(-6)));
    EXPECT_EQ(SendHostMessage(nullptr, 32701, 0, 0), 0);
}

TEST_F(PluginHostTest, CommandRunsTheChosenPluginWithTheBarsFactors) {
    Register({TEST_PLUGIN});
    PutIni("DLL", "r", TEST_PLUGIN);
    Start(QString(), true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    Fill(W1(), 30, 8, 1, 100);
    W1()->selStart = 0;
    W1()->selEnd = 4;
    ASSERT_NE(Main()->calcBar, nullptr);
    // Window2's factor typed into the bar's second box.
    auto* second = sl::FindControl(Main()->calcBar, 190);
    ASSERT_NE(second, nullptr);
    QLineEdit* edit = static_cast<QComboBox*>(second)->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, "0.25");

    ModalScript script({{[](QWidget* w) { return ModalScript::Titled(w, "外部ﾌﾟﾛｸﾞﾗﾑ"); },
                         [](QWidget* w) {
                             auto* d = static_cast<sl::TDlgDLL*>(w);
                             EXPECT_EQ(d->List()->currentRow(), 0);  // the remembered choice
                             plugtest::Click(w, sl::TDlgDLL::IdOk);
                         }}});
    QApplication::setActiveWindow(Frame());
    QTest::keyClick(Frame(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(script.TimedOut());
    EXPECT_EQ(sl::CurrentPluginPath, TEST_PLUGIN);
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(W1()->wave->DataRead(i, 0), i < 5 ? 101u : 100u) << i;
    PluginParamBlock block;
    std::memcpy(&block, lib.Seen().block, sizeof block);
    // EXPECT_EQ takes references: copy the packed fields out first.
    const double factor1 = block.window1.factor, factor2 = block.window2.factor;
    EXPECT_EQ(factor2, double(0.25f));
    EXPECT_EQ(factor1, 1.0);
}

}  // namespace

// With an undo history, a run that asks for its undo is one step on top of
// the steps before it; a run that changes samples without one clears the
// history, as a change nothing can take back.
TEST_F(PluginHostTest, WithAHistoryARunIsOneStepOrClearsIt) {
    struct Case {
        const char* name;
        double mode;
        bool step;  // else the history is cleared
    };
    const Case cases[] = {{"in place with its undo request", 1, true},
                          {"in place without one", 8, false},
                          {"both whole buffers asked for", 3, true},
                          {"new buffers without a request", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        Fill(W1(), 30, 8, 1, 100);
        Fill(W2(), 30, 8, 1, 100);
        Main()->Pair()->SetHistory(5, 0);
        Activate(1);
        W1()->selStart = 0;
        W1()->selEnd = 4;
        W1()->Erase();  // a step before the run
        const std::vector<std::uint32_t> erased = {W1()->wave->DataRead(0, 0), W1()->wave->DataRead(10, 0)};
        W1()->selStart = 10;
        W1()->selEnd = 19;
        Run(TEST_PLUGIN, c.mode);
        if (c.step) {
            EXPECT_EQ(Main()->Pair()->UndoSteps(), 2u);
            Main()->CmUndo();
            EXPECT_EQ(W1()->wave->length, 30u);
            EXPECT_EQ(W1()->wave->DataRead(0, 0), erased[0]);
            EXPECT_EQ(W1()->wave->DataRead(10, 0), erased[1]) << "the run taken back";
            Main()->CmUndo();
            EXPECT_EQ(W1()->wave->DataRead(0, 0), 100u) << "then the erase";
        } else {
            EXPECT_FALSE(Main()->CanUndo());
            EXPECT_TRUE(Main()->IsModified());
        }
        Stop();
    }
}

// Window2's fresh 8-bit silence, not written yet when the run begins: the
// plug-in reads and changes its bytes as 0x80s.
TEST_F(PluginHostTest, APluginGetsASilenceNotWrittenYetAsSilence) {
    const sltest::DeferSilence defer;
    Start();
    Fill(W1(), 30, 8, 1, 100);
    W2()->NewData(30, 8, 1, 11025);
    ASSERT_TRUE(W2()->SilenceDeferred());
    Activate(2);
    W2()->selStart = 10;
    W2()->selEnd = 19;
    EXPECT_EQ(Run(TEST_PLUGIN, 8), 2);  // one more in the selection, no undo asked for
    for (std::uint32_t i = 0; i < 30; ++i) EXPECT_EQ(W2()->wave->data[i], i >= 10 && i <= 19 ? 0x81 : 0x80) << i;
    Stop();
}
