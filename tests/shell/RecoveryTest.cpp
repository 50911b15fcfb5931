// The recovery copy's file, built byte by byte and damaged in every field
// that is checked, and the copies an editor keeps as its documents change
// (the program as a whole, killed and restarted: RecoveryProgramTest.cpp).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStatusBar>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>

#include "document/DocumentPair.h"
#include "shell/Recovery.h"
#include "tests/shell/ShellFixture.h"

namespace sltest {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void Write(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// 16-bit stereo, 300 frames, named in bytes that are no UTF-8.
struct CopyFixture {
    Bytes samples;
    sl::RecoveryCopy copy;
    CopyFixture() {
        samples.resize(300 * 4);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint8_t(i * 13 + 5);
        copy.window = 2;
        copy.length = 300;
        copy.rate = 22050;
        copy.channels = 2;
        copy.bits = 16;
        copy.selectionStart = 10;
        copy.selectionEnd = 299;
        copy.channel = 1;
        copy.file.name = "/tmp/\x82\xa0\xff.wav";
        copy.file.importSource = "";
        copy.file.saveAsksFirst = true;
        copy.file.stamp = {1244, 1700000000123456789};
        copy.madeNs = 42;
        copy.samples = samples.data();
    }
};

class RecoveryFileTest : public ::testing::Test {
protected:
    std::string Written() {
        const std::string path = dir.filePath("c.slrec").toStdString();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_TRUE(sl::WriteRecoveryCopy(fd, fixture.copy));
        ::close(fd);
        return path;
    }
    QTemporaryDir dir;
    CopyFixture fixture;
};

TEST_F(RecoveryFileTest, ReadsBackWhatWasWritten) {
    const std::string path = Written();
    EXPECT_EQ(Read(path).size(), 128 + fixture.copy.file.name.size() + fixture.samples.size());
    sl::RecoveryCopy back;
    ASSERT_EQ(sl::ReadRecoveryCopy(path, back, true), sl::CopyFault::None);
    const sl::RecoveryCopy& c = fixture.copy;
    EXPECT_EQ(back.window, 2);
    EXPECT_EQ(back.length, c.length);
    EXPECT_EQ(back.rate, c.rate);
    EXPECT_EQ(back.channels, c.channels);
    EXPECT_EQ(back.bits, c.bits);
    EXPECT_EQ(back.selectionStart, c.selectionStart);
    EXPECT_EQ(back.selectionEnd, c.selectionEnd);
    EXPECT_EQ(back.channel, c.channel);
    EXPECT_EQ(back.file.name, c.file.name);
    EXPECT_EQ(back.file.importSource, c.file.importSource);
    EXPECT_TRUE(back.file.saveAsksFirst);
    EXPECT_TRUE(back.file.stamp == c.file.stamp);
    EXPECT_EQ(back.madeNs, 42);
    ASSERT_NE(back.samples, nullptr);
    EXPECT_EQ(Bytes(back.samples, back.samples + back.ByteSize()), fixture.samples);
}

// Each damage, and what a scan (header and sizes) and a restore (the
// samples and the checksum too) make of it.
struct Damage {
    const char* name;
    std::function<void(Bytes&)> change;
    sl::CopyFault scan, restore;
};
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
using F = sl::CopyFault;
const Damage kDamages[] = {
    {"Empty", [](Bytes& b) { b.clear(); }, F::Truncated, F::Truncated},
    {"InsideTheMagic", [](Bytes& b) { b.resize(5); }, F::Truncated, F::Truncated},
    {"InsideTheHeader", [](Bytes& b) { b.resize(60); }, F::Truncated, F::Truncated},
    {"InsideTheName", [](Bytes& b) { b.resize(130); }, F::Truncated, F::Truncated},
    {"InsideTheSamples", [](Bytes& b) { b.resize(b.size() - 1); }, F::Truncated, F::Truncated},
    {"OneByteTooMany", [](Bytes& b) { b.push_back(0); }, F::Damaged, F::Damaged},
    {"AWavFile",
     [](Bytes& b) {
         b.assign({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
     },
     F::Foreign, F::Foreign},
    {"OtherMagic", [](Bytes& b) { b[3] = 'X'; }, F::Foreign, F::Foreign},
    {"LaterVersion", [](Bytes& b) { PutU32(b, 8, 2); }, F::Version, F::Version},
    {"HeaderSize", [](Bytes& b) { PutU32(b, 12, 129); }, F::Damaged, F::Damaged},
    {"Window3", [](Bytes& b) { PutU32(b, 32, 3); }, F::Damaged, F::Damaged},
    {"LengthZero", [](Bytes& b) { PutU32(b, 36, 0); }, F::Damaged, F::Damaged},
    {"RateZero", [](Bytes& b) { PutU32(b, 40, 0); }, F::Damaged, F::Damaged},
    {"Channels3", [](Bytes& b) { b[44] = 3; }, F::Damaged, F::Damaged},
    {"Bits12", [](Bytes& b) { b[46] = 12; }, F::Damaged, F::Damaged},
    {"SelectionPastTheEnd", [](Bytes& b) { PutU32(b, 52, 300); }, F::Damaged, F::Damaged},
    {"ShownChannelPastTheLast", [](Bytes& b) { b[56] = 2; }, F::Damaged, F::Damaged},
    {"NameBeyondTheLimit", [](Bytes& b) { PutU32(b, 88, 1u << 20); }, F::Damaged, F::Damaged},
    {"UnknownFlag", [](Bytes& b) { b[104] = 2; }, F::Damaged, F::Damaged},
    {"ChecksumChanged", [](Bytes& b) { b[24] ^= 1; }, F::None, F::Damaged},
    {"NameChanged", [](Bytes& b) { b[129] ^= 1; }, F::None, F::Damaged},
    {"SampleChanged", [](Bytes& b) { b[b.size() - 7] ^= 0x10; }, F::None, F::Damaged},
    {"TimeChanged", [](Bytes& b) { b[96] ^= 1; }, F::None, F::Damaged},
};

TEST_F(RecoveryFileTest, RefusesEachDamageWithItsReason) {
    const Bytes good = Read(Written());
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.name);
        Bytes b = good;
        d.change(b);
        const std::string path = dir.filePath(QString::fromLatin1(d.name)).toStdString();
        Write(path, b);
        sl::RecoveryCopy c;
        EXPECT_EQ(sl::ReadRecoveryCopy(path, c, false), d.scan);
        EXPECT_EQ(sl::ReadRecoveryCopy(path, c, true), d.restore);
    }
    sl::RecoveryCopy c;
    EXPECT_EQ(sl::ReadRecoveryCopy(dir.filePath("none").toStdString(), c, true), F::Unreadable);
    EXPECT_EQ(sl::ReadRecoveryCopy(dir.path().toStdString(), c, true), F::Unreadable);  // a folder
}

TEST_F(RecoveryFileTest, TheMessageNamesTheFileAndWhereItWent) {
    const QString text = sl::RefusedText({"/s/a-w1.slrec", "/s/a-w1.slrec.refused", sl::CopyFault::Truncated});
    EXPECT_TRUE(text.contains(QStringLiteral("/s/a-w1.slrec ")));
    EXPECT_TRUE(text.contains(QStringLiteral("/s/a-w1.slrec.refused")));
    EXPECT_TRUE(text.contains(QString::fromUtf8("途中で切れています")));
}

TEST(RecoveryDirTest, FollowsXdgStateHomeElseTheHome) {
    const QByteArray state = qgetenv("XDG_STATE_HOME"), home = qgetenv("HOME");
    qputenv("XDG_STATE_HOME", "/x/state");
    EXPECT_EQ(sl::RecoveryDir(), "/x/state/sonolith/recovery");
    qputenv("XDG_STATE_HOME", "relative");  // not absolute: ignored
    qputenv("HOME", "/h");
    EXPECT_EQ(sl::RecoveryDir(), "/h/.local/state/sonolith/recovery");
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(sl::RecoveryDir(), "/h/.local/state/sonolith/recovery");
    qputenv("HOME", home);
    if (state.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", state);
}

// The copies an editor keeps while its documents change, in-process.
class RecoveryKeepTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        folder = dir.filePath("state/sonolith/recovery").toStdString();
    }
    // Files of the folder by their ending.
    int Count(const std::string& tail) const {
        int n = 0;
        if (!fs::exists(folder)) return 0;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string f = e.path().filename().string();
            n += f.size() > tail.size() && f.compare(f.size() - tail.size(), tail.size(), tail) == 0;
        }
        return n;
    }
    // Runs the event loop until `ready` holds (at most 10 s).
    static bool Until(const std::function<bool()>& ready) {
        QElapsedTimer t;
        t.start();
        while (!ready() && t.elapsed() < 10000) QTest::qWait(5);
        return ready();
    }
    // Reverses Window1 as the menu command does.
    void Edit() {
        W1()->SelectAll();
        Main()->CmReverse();
    }
    std::string folder;
};

TEST_F(RecoveryKeepTest, ACopyFollowsTheChangesAndGoesWithTheSave) {
    Start(MakeWav("a.wav", 1000));
    Main()->EnableRecovery(folder);
    sl::Recovery* r = Main()->Recovery();
    EXPECT_FALSE(fs::exists(folder));  // nothing on the disk before a change
    for (int i = 0; i < 5; ++i) Edit();
    ASSERT_TRUE(Until([&] { return fs::exists(r->CopyPath(1)); }));
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(r->CopyPath(1).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Count(".slrec"), 1);  // one copy for Window1, however many changes
    EXPECT_EQ(Count(".lock"), 1);

    // Window2's data is kept the same way; WriteNow writes both at once.
    W2()->SelectAll();
    Main()->Command(sl::CM_WINDOW2);
    Main()->CmErase();
    Main()->CmReverse();
    ASSERT_TRUE(Main()->WriteRecoveryNow());
    sl::RecoveryCopy c;
    ASSERT_EQ(sl::ReadRecoveryCopy(r->CopyPath(2), c, true), sl::CopyFault::None);
    EXPECT_EQ(Bytes(c.samples, c.samples + c.ByteSize()), Bytes(W2()->wave->data, W2()->wave->data + 1000));
    ASSERT_EQ(sl::ReadRecoveryCopy(r->CopyPath(1), c, true), sl::CopyFault::None);
    EXPECT_EQ(Bytes(c.samples, c.samples + c.ByteSize()), Bytes(W1()->wave->data, W1()->wave->data + 1000));
    EXPECT_EQ(c.file.name, Main()->File()->Name());
    EXPECT_EQ(Count(".slrec"), 2);

    // Saved: both windows count as saved, and both copies go.
    ASSERT_TRUE(Main()->SaveTo(Main()->File()->Name()));
    ASSERT_TRUE(Until([&] { return Count(".slrec") == 0; }));
    // A clean exit takes the lock with it.
    Stop();
    EXPECT_EQ(Count(".lock"), 0);
}

TEST_F(RecoveryKeepTest, NewDataReplacesTheCopy) {
    Start(MakeWav("a.wav", 1000));
    Main()->EnableRecovery(folder);
    Edit();
    ASSERT_TRUE(Main()->WriteRecoveryNow());
    EXPECT_EQ(Count(".slrec"), 1);
    Main()->MakeNewData(100, 8, 1, 11025);
    ASSERT_TRUE(Until([&] { return Count(".slrec") == 0; }));
}

// While it lives, no file of this process may grow past `bytes`: a write
// beyond stops there (EFBIG) instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldSignal_)(int) = nullptr;
};

// This process's descriptors open on files whose path holds `part`.
int OpenOn(const std::string& part) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        n += fs::read_symlink(e.path(), error).string().find(part) != std::string::npos;
    }
    return n;
}

// A copy that cannot be written: its folder cannot be made, or its write
// stops halfway. The status bar says so once, the document stays as it
// was, modified, and nothing stays open on the temporary (whose space would
// stay taken on a full disk).
struct FailedWriteCase {
    const char* name;
    bool halfway;  // else the folder cannot be made
};
// A failing case prints as its name.
void PrintTo(const FailedWriteCase& c, std::ostream* os) { *os << c.name; }
class RecoveryFailedWrite : public RecoveryKeepTest, public ::testing::WithParamInterface<FailedWriteCase> {};

TEST_P(RecoveryFailedWrite, IsShownOnceAndLeavesTheDocument) {
    Start(MakeWav("a.wav", 1000));
    std::optional<FileSizeLimit> limit;
    if (GetParam().halfway)
        limit.emplace(600);  // the header and part of the samples
    else
        Write(dir.filePath("state").toStdString(), {'x'});  // a file where the folder would go
    Main()->EnableRecovery(folder);
    std::vector<QString> shown;
    QObject::connect(Frame()->statusBar(), &QStatusBar::messageChanged, [&](const QString& m) {
        if (m.contains(QString::fromUtf8("復元用"))) shown.push_back(m);
    });
    Edit();
    const Bytes before(W1()->wave->data, W1()->wave->data + 1000);
    EXPECT_FALSE(Main()->WriteRecoveryNow());
    ASSERT_TRUE(Until([&] { return !shown.empty(); }));
    Edit();
    EXPECT_FALSE(Main()->WriteRecoveryNow());
    QTest::qWait(50);
    EXPECT_EQ(OpenOn(".slrec.tmp"), 0);
    limit.reset();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown.front().contains(QString::fromStdString(folder)));
    EXPECT_TRUE(W1()->Modified());
    EXPECT_EQ(Bytes(W1()->wave->data, W1()->wave->data + 1000), Bytes(before.rbegin(), before.rend()));
    answers = {sl::MsgAnswer::No};  // the exit question
}

INSTANTIATE_TEST_SUITE_P(, RecoveryFailedWrite,
                         ::testing::Values(FailedWriteCase{"FolderCannotBeMade", false},
                                           FailedWriteCase{"StopsHalfway", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sltest
