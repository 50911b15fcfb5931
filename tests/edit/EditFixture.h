#pragma once
// Two real views under a stand-in main window, their documents in a pair
// as the main window holds them (the pair keeps the one undo copy).
#include <gtest/gtest.h>

#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/WaveData.h"
#include "document/DocumentPair.h"
#include "platform/Messages.h"
#include "view/Wnd1.h"

namespace edit_test {

// The views' messages go nowhere; the pair, when set, answers the plug-in's requests.
struct FakeMain : sl::MessageTarget {
    sl::DocumentPair* pair = nullptr;
    std::intptr_t HandleMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override { return 0; }
};

// Values of one channel, as the view reads them.
inline std::vector<std::uint32_t> Channel(WaveData& w, std::uint16_t ch = 0) {
    std::vector<std::uint32_t> v(w.length);
    for (std::uint32_t i = 0; i < w.length; ++i) v[i] = w.DataRead(i, ch);
    return v;
}

// Remakes a view's buffer and writes `values` into channel ch.
inline void Fill(TWnd1& v, std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate) {
    v.NewData(length, bits, channels, rate);
}
inline void SetChannel(TWnd1& v, std::uint16_t ch, const std::vector<std::uint32_t>& values) {
    for (std::uint32_t i = 0; i < values.size(); ++i) v.wave->DataWrite(i, ch, std::int32_t(values[i]));
}
inline std::vector<std::uint32_t> Ramp(std::uint32_t n, std::uint32_t first, std::uint32_t mod = 256) {
    std::vector<std::uint32_t> v(n);
    for (std::uint32_t i = 0; i < n; ++i) v[i] = (first + i) % mod;
    return v;
}

class TwoViews : public ::testing::Test {
protected:
    void SetUp() override {
        parent = std::make_unique<QWidget>();
        parent->resize(640, 480);
        w1 = new TWnd1(parent.get(), 1, &main, nullptr);
        w2 = new TWnd1(parent.get(), 2, &main, nullptr);
        w1->setGeometry(0, 0, 640, 240);
        w2->setGeometry(0, 240, 640, 240);
        pair = std::make_unique<sl::DocumentPair>(*w1, *w2);
        main.pair = pair.get();
        w1->fActive = true;
    }
    void TearDown() override {
        main.pair = nullptr;
        pair.reset();
        parent.reset();
    }
    // Both views the same format; Window1 holds `v1` on channel 0, Window2 `v2`.
    void Load(const std::vector<std::uint32_t>& v1, const std::vector<std::uint32_t>& v2, std::uint16_t bits = 8,
              std::uint32_t rate = 11025) {
        Fill(*w1, std::uint32_t(v1.size()), bits, 1, rate);
        SetChannel(*w1, 0, v1);
        Fill(*w2, std::uint32_t(v2.size()), bits, 1, rate);
        SetChannel(*w2, 0, v2);
    }
    void Undo() { pair->Undo(); }
    // Makes Window2 (or Window1) the active one, as the main window's activation does.
    void Activate(int number) {
        pair->SetActive(number);
        w1->fActive = number == 1;
        w2->fActive = number == 2;
    }

    FakeMain main;
    std::unique_ptr<sl::DocumentPair> pair;
    std::unique_ptr<QWidget> parent;
    TWnd1* w1 = nullptr;
    TWnd1* w2 = nullptr;
};

}  // namespace edit_test
