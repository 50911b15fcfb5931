#pragma once
// Random editing of a pair of documents for the document tests: fresh
// random data, snapshots of both documents' bytes, and one random
// operation of the program at a time (every editing operation over one or
// both documents, with random ranges, channels and the active document).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/WaveData.h"
#include "document/Document.h"
#include "document/DocumentPair.h"

namespace doctest {

struct Doc : sl::Document {};

// Both documents' format and bytes.
struct Snapshot {
    struct One {
        std::uint32_t length = 0, rate = 0;
        std::uint16_t bits = 0, channels = 0;
        std::vector<std::uint8_t> bytes;
        bool operator==(const One&) const = default;
    };
    One d[2];
    bool operator==(const Snapshot&) const = default;
};

inline Snapshot::One Take(const sl::Document& d) {
    const WaveData& w = *d.wave;
    Snapshot::One o{w.length, w.rate, w.bits, w.channels, {}};
    if (w.data) o.bytes.assign(w.data, w.data + w.ByteSize());
    return o;
}
inline Snapshot Take(const Doc& a, const Doc& b) { return {{Take(a), Take(b)}}; }

inline void Randomise(sl::Document& d, std::mt19937& random) {
    for (std::uint64_t i = 0; i < d.wave->ByteSize(); ++i) d.wave->data[i] = std::uint8_t(random());
}

// Fresh data in d: n frames of random samples.
inline void Fresh(sl::Document& d, std::uint32_t n, std::uint16_t bits, std::uint16_t channels, std::mt19937& random) {
    d.wave->Make(n, bits, channels, 11025);
    Randomise(d, random);
    d.ResetDocument();
}

// One random operation at a time on the pair of a and b, its choices
// drawn from `random` alone: editors of two pairs seeded alike do the same.
struct RandomEditor {
    std::mt19937& random;
    sl::DocumentPair& pair;
    Doc& a;
    Doc& b;

    std::uint32_t Pick(std::uint32_t n) { return n ? std::uint32_t(random() % n) : 0; }
    Doc& Active() { return pair.ActiveNumber() == 1 ? a : b; }
    // A random selection (or cursor), any order, inside the buffer.
    void Select(Doc& d) {
        const std::uint32_t n = d.wave->length;
        const std::uint32_t s = Pick(n), e = random() % 3 == 0 ? s : Pick(n);
        d.SetSelection(s, e);
    }
    // A one-channel clip of any width and rate.
    void Clip(WaveData& clip) {
        const std::uint32_t rates[] = {8000, 11025, 22050};
        clip.Make(1 + Pick(20), random() % 2 ? 8 : 16, 1, rates[Pick(3)]);
        for (std::uint64_t i = 0; i < clip.ByteSize(); ++i) clip.data[i] = std::uint8_t(random());
    }

    // One random operation; true when it made a step.
    bool Operate(std::string& what) {
        // What is not a step: the active document, selections, the shown channel.
        pair.SetActive(1 + Pick(2));
        Select(a);
        Select(b);
        a.SelectChannel(int(Pick(2)));
        b.SelectChannel(int(Pick(2)));
        Doc& d = Active();
        const bool small = a.wave->length < 250 && b.wave->length < 250;
        switch (Pick(16)) {
        case 0: what = "erase", d.Erase(); return true;
        case 1: {
            // The command reverses the shown channel.
            std::uint32_t s, e;
            d.EditRange(s, e);
            what = "reverse";
            d.ReverseRange(e, s, std::uint16_t(d.channel));
            return true;
        }
        case 2: {
            const double factors[] = {0.5, -1.5, 2.0, 0.0};
            const bool all = random() % 2;
            what = all ? "amplitude all" : "amplitude";
            d.ScaleAmplitude(factors[Pick(4)], all);
            return true;
        }
        case 3: {
            const double period = 2 + Pick(10);
            what = "waveform", d.ApplyFunction([=](double x) { return std::sin(x / period); });
            return true;
        }
        case 4: {
            WaveData clip;
            Clip(clip);
            const int mode = random() % 2 ? sl::PASTE_OVERWRITE : sl::PASTE_REPEAT;
            what = mode == sl::PASTE_REPEAT ? "repeated paste" : "paste";
            return d.PasteClip(clip, mode) != 0;
        }
        case 5: {
            if (!small) return false;
            WaveData clip;
            Clip(clip);
            what = "insert";
            return pair.InsertClip(clip, 0);
        }
        case 6: what = "delete"; return pair.Delete();
        case 7: what = "cut"; return pair.Cut([](sl::Document&, std::uint32_t, std::uint32_t) { return true; });
        case 8: what = "combine"; return pair.Combine(int(Pick(5)), 0.5 + Pick(3), 0.5 + Pick(3));
        case 9: {
            if (!small) return false;
            what = "wavelength";
            return pair.ChangeWavelength(1.0, 1.0 + Pick(4));
        }
        case 10: {
            if (!small) return false;
            const std::uint32_t rates[] = {8000, 11025, 22050};
            what = "format";
            pair.ConvertFormat(random() % 2 ? 8 : 16, std::uint16_t(1 + Pick(2)), rates[Pick(3)]);
            return true;
        }
        case 11: what = "length", pair.ChangeLength(1 + Pick(120)); return true;
        case 12: {
            what = "stroke";
            // As the mouse draws: each segment from the last point to the next.
            const std::uint32_t n = d.wave->length;
            std::uint32_t at = Pick(n);
            double value = Pick(200);
            d.BeginStroke(at);
            for (int i = 0; i < 3; ++i) {
                const std::uint32_t to = Pick(n);
                const double v = Pick(200);
                if (at < to)
                    d.StrokeSegment(at, value, to, v, to);
                else
                    d.StrokeSegment(to, v, at, value, to);
                at = to;
                value = v;
            }
            return true;
        }
        case 13: {
            // A plug-in that asks for a range undo, then changes the range in place.
            what = "plug-in range";
            const sl::DocumentPair::Step step(pair);
            const std::uint32_t n = d.wave->length, s = Pick(n), e = Pick(n);
            const bool all = random() % 2;
            d.SaveUndoForChange(s, e, all ? 0 : 1);
            for (std::uint32_t i = std::min(s, e); i <= std::max(s, e); ++i)
                d.wave->DataWrite(i, all ? std::uint16_t(Pick(d.wave->channels)) : std::uint16_t(d.channel),
                                  std::int32_t(Pick(200)));
            d.SamplesChanged(0, n - 1);
            return true;
        }
        case 14: {
            // A plug-in that asks for both whole buffers, then changes both.
            what = "plug-in both";
            const sl::DocumentPair::Step step(pair);
            a.SaveWholeUndo();
            b.SaveWholeUndo();
            Randomise(a, random);
            Randomise(b, random);
            a.BufferChanged();
            b.BufferChanged();
            return true;
        }
        default: {
            // A recording: the undo copy of the range, then the device's samples.
            what = "recording";
            std::uint32_t s, e;
            d.EditRange(s, e);
            d.SaveUndoForChange(s, e, 0);
            for (std::uint32_t i = s; i <= e; ++i)
                for (std::uint16_t c = 0; c < d.wave->channels; ++c) d.wave->DataWrite(i, c, std::int32_t(Pick(200)));
            return true;
        }
        }
    }
};

}  // namespace doctest
