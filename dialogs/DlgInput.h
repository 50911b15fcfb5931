#pragma once
// The new-data dialog (dialog 21999): length, sampling rate, sample width and
// channel count of a new, silent buffer, kept in NewDataFormat for the run.
#include <QDialog>
#include <cstdint>
#include <functional>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace sl {

// The values of the last new buffer. Only TDlgInput changes them after
// start-up; the main window makes the start-up buffer from them.
struct NewDataValues {
    std::uint32_t length = 500;  // frames, 1..2147483647
    std::uint32_t rate = 11025;  // Hz, one of NewDataRates
    std::uint16_t bits = 8;      // 8 or 16
    std::uint16_t channels = 1;  // 1 or 2
};
extern NewDataValues NewDataFormat;

// The nine rates of the list, in list order (positions 1 to 9).
inline constexpr std::uint32_t NewDataRates[9] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// The rate at a list position 1..9; any other position gives 8000.
std::uint32_t NewDataRateAt(int position);
// The list text of a rate: rate / 1000 with "%3.3f  [KHz}".
QString NewDataRateText(std::uint32_t rate);
// Milliseconds shown for a length: length * 1000 / rate, truncated.
std::uint32_t NewDataMilliseconds(std::uint32_t length, std::uint32_t rate);
// Frames for typed milliseconds: rate * ms * 0.001 rounded up, at least 1,
// at most 2147483647.
std::uint32_t NewDataFrames(std::uint64_t ms, std::uint32_t rate);
// The edit's text read as a decimal integer: leading digits (at most 255
// characters are read), 0 when there are none; saturates instead of wrapping.
std::uint64_t NewDataParseMs(const QString& text);
// Bytes the memory check asks for: 5 * length * channels * (bits / 8).
std::uint64_t NewDataNeededMemory(std::uint32_t length, std::uint16_t channels, std::uint16_t bits);

// Available memory in bytes; 0 means unknown. Tests replace it.
using MemoryQuery = std::function<std::uint64_t()>;

class TDlgInput : public QDialog {
    Q_OBJECT
public:
    // Control ids of dialog 21999; also the help topics of the controls.
    enum : int {
        DialogId = 21999,
        IdLengthGroup = 146,
        IdLength = 154,
        IdRateGroup = 113,
        IdRate = 156,
        IdBitsGroup = 109,
        Id8Bit = 157,
        Id16Bit = 158,
        IdChannelGroup = 110,
        IdMono = 159,
        IdStereo = 160,
        IdOk = 155,
        IdCancel = 141,
    };

    // `parent`: the main window (the warning box is owned by its frame).
    // Loads the controls from NewDataFormat.
    explicit TDlgInput(QWidget* parent = nullptr);

    // Replaces the memory query (default: sl::AvailableMemory()).
    void SetMemoryQuery(MemoryQuery query) { memoryQuery_ = std::move(query); }

    // The control with a dialog control id, or null.
    QWidget* Control(int id) const;

    // OK: stores the controls into NewDataFormat (with the memory check),
    // then closes with Accepted. Cancel changes nothing.
    void accept() override;

private:
    void SetupWindow();
    void Place(QWidget* w, int id, int x, int y, int cx, int cy);

    MemoryQuery memoryQuery_;
    QLineEdit* lengthEdit_ = nullptr;
    QComboBox* rateList_ = nullptr;
    QRadioButton* bits8_ = nullptr;
    QRadioButton* bits16_ = nullptr;
    QRadioButton* mono_ = nullptr;
    QRadioButton* stereo_ = nullptr;
    QButtonGroup* bitsGroup_ = nullptr;
    QButtonGroup* channelGroup_ = nullptr;
};

}  // namespace sl
