#pragma once
// Shared pieces of the view tests: a recording message receiver standing in
// for the main window and the frame, and a shown view of a known client size.
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <memory>
#include <vector>

#include "document/DocumentPair.h"
#include "platform/Messages.h"
#include "view/Shared.h"
#include "view/Wnd1.h"

struct SentMessage {
    std::uint32_t msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const SentMessage&) const = default;
};

class RecordingTarget : public sl::MessageTarget {
public:
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        sent.push_back({msg, wParam, lParam});
        return 0;
    }
    bool Saw(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) const {
        for (const auto& m : sent)
            if (m == SentMessage{msg, wParam, lParam}) return true;
        return false;
    }
    int Count(std::uint32_t msg, std::uintptr_t wParam) const {
        int n = 0;
        for (const auto& m : sent) n += m.msg == msg && m.wParam == wParam;
        return n;
    }
    std::vector<SentMessage> sent;
};

// Plain colours so that pixels can be compared without a palette.
constexpr QRgb kData = 0xFF000000;   // c1 black
constexpr QRgb kScale = 0xFF102030;  // c2
constexpr QRgb kBack = 0xFFFFFFFF;   // c3 white
constexpr QRgb kGrid = 0xFF808080;   // c4
constexpr QRgb kSel = 0xFF0000C0;    // c5

inline void UsePlainColours() {
    const QRgb c[5] = {kData, kScale, kBack, kGrid, kSel};
    for (int i = 0; i < 5; ++i) sl::g_display.colour[i] = sl::Rgb(qRed(c[i]), qGreen(c[i]), qBlue(c[i]));
    sl::g_display.precision = 50;
    sl::g_display.timeInMs = true;
}

// What the screen shows: the viewport rendered as a paint would.
inline QImage Shown(TWnd1& v) { return v.Client()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The composed picture with client column x inverted, as the play or record
// line shows it (none for x < 0).
inline QImage WithLine(const TWnd1& v, int x) {
    QImage img = v.ViewPicture().copy();
    for (int y = 0; x >= 0 && y < img.height(); ++y) img.setPixel(x, y, ~img.pixel(x, y) | 0xFF000000u);
    return img;
}

// A parent standing in for the main window and one view inside it, shown;
// the view's document is in a pair with a plain document, as the two
// views' documents are in the program.
class ViewHarness {
public:
    explicit ViewHarness(int number = 1) : number_(number) {
        UsePlainColours();
        parent = std::make_unique<QWidget>();
        view = new TWnd1(parent.get(), number, &main, &frame);
        view->fActive = true;
        pair = number == 2 ? std::make_unique<sl::DocumentPair>(partner, *view)
                           : std::make_unique<sl::DocumentPair>(*view, partner);
        parent->show();
        (void)QTest::qWaitForWindowExposed(parent.get());
    }
    ~ViewHarness() { pair.reset(); }
    // The other document takes an undo copy (so the view's next one shows).
    void PartnerTakesUndo() {
        partner.wave->Make(10, 8, 1, 11025);
        partner.SaveUndoRange(0, 9, 1);
    }
    // Whether the view took an undo copy since PartnerTakesUndo: it told
    // the pair, which made the partner let go of its own.
    bool ViewTookUndo() const { return pair->UndoOwner() == number_ && !partner.fUndo; }
    // Gives the view exactly this client size (no scroll bar shown).
    void SetClient(int width, int height) {
        const int fw = view->frameWidth() * 2;
        parent->resize(width + fw + 10, height + fw + 10);
        view->setGeometry(0, 0, width + fw, height + fw);
        QApplication::processEvents();
    }
    // A fresh buffer whose samples come from fn(frame, channel).
    template <typename Fn>
    void Fill(std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate, Fn fn) {
        view->NewData(length, bits, channels, rate);
        for (std::uint32_t i = 0; i < length; ++i)
            for (std::uint16_t c = 0; c < channels; ++c) view->wave->DataWrite(i, c, fn(i, c));
        view->Redraw();
    }
    QRgb Pixel(int x, int y) const { return view->ViewPicture().pixel(x, y); }
    QRgb WavePixel(int x, int y) const { return view->WavePicture().pixel(x, y); }
    // Whether any pixel of the waveform picture in the rectangle has colour c.
    bool AnyIn(int x0, int y0, int x1, int y1, QRgb c) const {
        const QImage& img = view->WavePicture();
        for (int y = std::max(y0, 0); y <= std::min(y1, img.height() - 1); ++y)
            for (int x = std::max(x0, 0); x <= std::min(x1, img.width() - 1); ++x)
                if (img.pixel(x, y) == c) return true;
        return false;
    }

    RecordingTarget main, frame;
    std::unique_ptr<QWidget> parent;
    TWnd1* view = nullptr;  // owned by parent
    sl::Document partner;
    std::unique_ptr<sl::DocumentPair> pair;

private:
    int number_;
};
