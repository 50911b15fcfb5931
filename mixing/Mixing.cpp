// Mixing: mixes a WAV file into the selection of the active window, with a
// volume and a balance for the window's data and for the file, and lets the
// user hear the result before it is written into the window in place.
//
// The host loads this library for one call and unloads it right after, so
// everything made here (the dialog, the buffers, the preview device) is
// destroyed before ExecuteFunc returns, and no Qt object of ours survives it.
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/LowWave.h"
#include "core/Export.h"
#include "core/SampleFormat.h"
#include "dialogs/HelpWindow.h"
#include "dialogs/QtDialogs.h"
#include "import/SoundImport.h"
#include "mixing/MixingIds.h"
#include "platform/Beep.h"
#include "platform/IniFile.h"
#include "platform/qt/DialogUnits.h"
#include "plugin/PluginApi.h"
#include "slfunc/slfunc.h"

namespace {

constexpr int kDialogId = 1000;
using namespace mixing;
// A whole Linux path with its terminator.
constexpr std::size_t kPathSize = PATH_MAX;

struct MixInfo {
    char path[kPathSize];  // the chosen file, empty for none
    double dataBalance;    // -1 (left) .. +1 (right)
    double fileBalance;
    double dataVolume;  // 0 .. 2
    double fileVolume;
};

// One set per call of ExecuteFunc.
PluginParamBlock block_;
bool accepted_ = false;
bool converted_ = false;
WaveData* fileWave_ = nullptr;
WaveData* window1_ = nullptr;
sl::LowWave* device_ = nullptr;
MixInfo mix_;
QSlider* sliders_[4] = {};  // data volume, data balance, file volume, file balance
QDialog* dialog_ = nullptr;

void QtBeep() { QApplication::beep(); }

const PluginWaveInfo& Active() { return block_.active == 2 ? block_.window2 : block_.window1; }

QWidget* Control(int id) { return dialog_ ? sl::FindControl(dialog_, id) : nullptr; }

void GetAandPan() {
    mix_.dataVolume = (200 - sliders_[0]->value()) * 0.01;
    mix_.dataBalance = sliders_[1]->value() * 0.05 - 1.0;
    mix_.fileVolume = (200 - sliders_[2]->value()) * 0.01;
    mix_.fileBalance = sliders_[3]->value() * 0.05 - 1.0;
}

// The buffer in the new format, its channels copied with rate and width
// conversion; the old buffer is released. Null (old one kept) when the new
// one cannot be made.
WaveData* ChangeFormat(WaveData* buffer, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate) {
    if (!buffer->rate) return nullptr;
    const double length = std::ceil(double(buffer->length) * rate / buffer->rate);
    if (!(length >= 1.0 && length <= 4294967295.0)) return nullptr;
    auto* fresh = new WaveData;
    if (!fresh->Make(std::uint32_t(length), bits, channels, rate) || !fresh->data) {
        delete fresh;
        return nullptr;
    }
    const std::uint16_t common = std::min(buffer->channels, channels);
    for (std::uint16_t ch = 0; ch < common; ++ch) CopyWaveData(fresh, buffer, 0, 0, 0, ch, ch);
    delete buffer;
    return fresh;
}

// mid + value truncated toward zero, clamped to the width.
std::int32_t Store(double mid, double value, std::uint16_t bits) {
    const double v = std::clamp(std::trunc(mid + value), -1e9, 1e9);
    return CheckNumber(std::int32_t(v), bits);
}

void ClosePreview() {
    if (device_) device_->CloseOut();
}

// Mixes into window1_; with `final`, saves the range for undo and writes the
// mix into the active window, else plays it. Returns the window number.
std::int32_t effect(bool final) {
    if (!final && !device_->IsEndOut()) {  // a second press stops the preview
        ClosePreview();
        return 0;
    }
    ClosePreview();

    const PluginWaveInfo& a = Active();
    const std::int32_t number = block_.active == 2 ? 2 : 1;
    if (!a.data || a.length == 0 || (a.bits != 8 && a.bits != 16) || (a.channels != 1 && a.channels != 2)) return 0;
    std::uint32_t first = a.selStart;
    std::uint32_t last = a.selEnd;
    if (first == last) last = a.length - 1;
    last = std::min(last, a.length - 1);
    if (first > last) return 0;

    bool withFile = mix_.path[0] != '\0';
    if (withFile && !converted_) {
        const std::uint16_t fileChannels = fileWave_->channels;
        const std::uint16_t windowChannels = a.channels;  // a packed field binds to no reference
        WaveData* converted = ChangeFormat(fileWave_, a.bits, std::max(fileChannels, windowChannels), a.rate);
        if (!converted) {  // no memory for it: mix as without a file
            sl::Beep();
            mix_.path[0] = '\0';
            withFile = false;
        } else {
            fileWave_ = converted;
            if (fileChannels == 1 && fileWave_->channels == 2) {
                const std::int32_t mid = std::int32_t(fileWave_->Centre());
                for (std::uint32_t i = 0; i < fileWave_->length; ++i) {
                    const std::int32_t v = std::int32_t(fileWave_->DataRead(i, 0));
                    const std::int32_t half = CheckNumber(mid + (v - mid) / 2, fileWave_->bits);
                    fileWave_->DataWrite(i, 0, half);
                    fileWave_->DataWrite(i, 1, half);
                }
            }
            converted_ = true;
        }
    }

    // The active window's memory seen as a buffer; never freed here.
    WaveData target;
    target.data = a.data;
    target.length = a.length;
    target.rate = a.rate;
    target.channels = a.channels;
    target.bits = a.bits;

    std::uint32_t n = last - first + 1;
    if (withFile) n = std::min(n, fileWave_->length);
    if (!window1_->Make(n, a.bits, a.channels, a.rate) || !window1_->data) {
        target.data = nullptr;
        return 0;  // nothing to mix into: the window stays as it is
    }
    if (final) {
        PluginUndoRequest request{};
        request.window = std::int16_t(number);
        request.allChannels = 1;
        request.first = first;
        request.last = last;
        SendHostMessage(block_.mainWindow, PluginSaveUndo, 0, reinterpret_cast<std::intptr_t>(&request));
    }

    const double mid = double(sl::sample::Centre(a.bits));
    const double dv = mix_.dataVolume, db = mix_.dataBalance;
    const double fv = mix_.fileVolume, fb = mix_.fileBalance;
    const bool fileStereo = withFile && fileWave_->channels == 2;
    for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint32_t p = first + j;
        if (a.channels == 2) {
            const double d1 = (double(target.DataRead(p, 0)) - mid) * dv;
            const double d2 = (double(target.DataRead(p, 1)) - mid) * dv;
            double f1 = 0, f2 = 0;
            if (withFile) {
                f1 = (double(fileWave_->DataRead(j, 0)) - mid) * fv;
                f2 = (double(fileWave_->DataRead(j, 1)) - mid) * fv;
            }
            double c1 = (f1 - f1 * fb) + (d1 - d1 * db);
            double c2 = (f2 + f2 * fb) + (d2 + d2 * db);
            if (withFile) {
                c1 *= 0.5;
                c2 *= 0.5;
            }
            window1_->DataWrite(j, 0, Store(mid, c1, a.bits));
            window1_->DataWrite(j, 1, Store(mid, c2, a.bits));
        } else {
            const double d = (double(target.DataRead(p, 0)) - mid) * dv;
            double f = 0;
            if (withFile) {
                f = (double(fileWave_->DataRead(j, 0)) - mid) * fv;
                if (fileStereo) {
                    const double f2 = (double(fileWave_->DataRead(j, 1)) - mid) * fv;
                    f = ((f - f * fb) + (f2 + f2 * fb)) * 0.5;
                }
            }
            double value = d + f;
            if (withFile) value *= 0.5;
            window1_->DataWrite(j, 0, Store(mid, value, a.bits));
        }
    }

    if (final) {
        // Every channel of the window over the mixed span.
        for (std::uint32_t k = 0; k < n; ++k)
            for (std::uint16_t ch = 0; ch < a.channels; ++ch)
                target.DataWrite(first + k, ch, std::int32_t(window1_->DataRead(k, ch)));
    } else if (device_->OpenOut(window1_->data, window1_->length, window1_->channels, window1_->rate, window1_->bits,
                                sl::kDefaultDevice)) {
        device_->PlayOut();
    }
    target.data = nullptr;  // the host's samples are never freed here
    return number;
}

void ChooseFile() {
    converted_ = false;
    QFileDialog chooser(dialog_);
    // The editor's own import: a FLAC or 24-bit file mixes in as its 16-bit form.
    chooser.setNameFilters({QString::fromUtf8(sl::ImportFilter()), QString::fromUtf8("ｻｳﾝﾄﾞﾌｧｲﾙ (*.wav)")});
    chooser.setFileMode(QFileDialog::ExistingFile);
    // The editor's setting: "dstyle" non-zero gives the desktop's own dialog.
    chooser.setOption(QFileDialog::DontUseNativeDialog, sl::IniFile().ReadInt("Window", "dstyle", 0) == 0);
    sl::PrepareFileDialog(chooser);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    const QByteArray path = QFile::encodeName(chooser.selectedFiles().front());

    auto* pathEdit = static_cast<QLineEdit*>(Control(IdPath));
    if (std::size_t(path.size()) < kPathSize && sl::Loaded(sl::ImportSound(*fileWave_, path.constData()))) {
        std::memcpy(mix_.path, path.constData(), std::size_t(path.size()) + 1);
        pathEdit->setText(QString::fromUtf8(path));
        if (fileWave_->rate) {
            char text[128];
            std::snprintf(text, sizeof text, "%dms %6.3fKHz %dbit ",
                          int(std::uint64_t(fileWave_->length) * 1000 / fileWave_->rate), fileWave_->rate / 1000.0,
                          int(fileWave_->bits));
            const bool mono = fileWave_->channels < 2;
            static_cast<QLineEdit*>(Control(IdFormat))
                ->setText(QString::fromUtf8(text) + QString::fromUtf8(mono ? "1ch(Monaural)" : "2ch(Stereo)"));
            sliders_[3]->setEnabled(!mono);
        }
        return;
    }
    sl::Beep();
    mix_.path[0] = '\0';
    fileWave_->Make(1, 8, 1, 11025);
    sliders_[3]->setEnabled(false);
    pathEdit->clear();
}

QLabel* Label(QDialog& d, const char* text, int x, int y, int cx, const sl::DialogBaseUnits& u) {
    auto* label = new QLabel(QString::fromUtf8(text), &d);
    sl::PlaceControl(label, x, y, cx, 8, u);
    return label;
}

void Etched(QDialog& d, bool vertical, int x, int y, int length, const sl::DialogBaseUnits& u) {
    auto* line = new QFrame(&d);
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    sl::PlaceControl(line, x, y, vertical ? 2 : length, vertical ? length : 2, u);
}

// Builds dialog 1000 (InitDlg) and runs it; true when closed with OK.
bool RunDialog(QWidget* owner) {
    QDialog d(owner);
    dialog_ = &d;
    accepted_ = false;
    d.setWindowTitle(QString::fromUtf8("ﾐｷｼﾝｸﾞ"));
    d.setFont(sl::DialogFont(9));
    const sl::DialogBaseUnits u = sl::BaseUnitsOf(d.font());
    d.setFixedSize(sl::DialogSizeToPixels(QSize(142, 177), u));
    auto place = [&u](QWidget* w, int id, int x, int y, int cx, int cy) {
        sl::SetControlId(w, id);
        sl::PlaceControl(w, x, y, cx, cy, u);
    };
    auto button = [&](int id, const char* text, int x, int y) {
        auto* b = new QPushButton(QString::fromUtf8(text), &d);
        b->setAutoDefault(false);
        place(b, id, x, y, 48, 14);
        return b;
    };
    QPushButton* ok = button(IdOk, "Ok", 88, 4);
    ok->setDefault(true);
    QPushButton* cancel = button(IdCancel, "ｷｬﾝｾﾙ", 88, 20);
    QPushButton* preview = button(IdPreview, "試聴", 88, 44);
    QPushButton* open = button(IdOpen, "開く", 88, 128);

    Label(d, "元のﾃﾞｰﾀ", 4, 4, 36, u);
    Label(d, "ﾌｧｲﾙ", 44, 4, 36, u);
    Label(d, "音量", 4, 20, 36, u);
    Label(d, "音量", 44, 20, 36, u);
    Label(d, "ﾊﾞﾗﾝｽ", 4, 92, 36, u);
    Label(d, "ﾊﾞﾗﾝｽ", 44, 92, 36, u);
    Label(d, "ﾌｧｲﾙ", 4, 130, 36, u);
    Etched(d, true, 40, 4, 120, u);
    Etched(d, true, 82, 4, 120, u);
    Etched(d, false, 2, 16, 80, u);
    Etched(d, false, 2, 90, 80, u);
    Etched(d, false, 2, 124, 138, u);

    // Vertical trackbars have their minimum at the top: the top is volume 2.0.
    auto volume = [&](int id, int x) {
        auto* s = new QSlider(Qt::Vertical, &d);
        s->setInvertedAppearance(true);
        s->setInvertedControls(true);
        s->setRange(0, 200);
        s->setPageStep(20);
        s->setTickInterval(20);
        s->setTickPosition(QSlider::TicksBothSides);
        s->setValue(100);
        place(s, id, x, 28, 24, 60);
        return s;
    };
    auto balance = [&](int id, int x) {
        auto* s = new QSlider(Qt::Horizontal, &d);
        s->setRange(0, 40);
        s->setTickInterval(10);
        s->setTickPosition(QSlider::TicksBelow);
        s->setValue(20);
        place(s, id, x, 102, 32, 20);
        return s;
    };
    sliders_[0] = volume(IdDataVolume, 8);
    sliders_[2] = volume(IdFileVolume, 48);
    sliders_[1] = balance(IdDataBalance, 4);
    sliders_[3] = balance(IdFileBalance, 44);

    auto* path = new QLineEdit(&d);
    path->setReadOnly(true);
    place(path, IdPath, 2, 144, 138, 12);
    auto* format = new QLineEdit(&d);
    format->setReadOnly(true);
    place(format, IdFormat, 2, 160, 138, 12);

    if (Active().channels < 2) {
        sliders_[1]->setEnabled(false);
        sliders_[3]->setEnabled(false);
    }
    GetAandPan();
    for (QSlider* s : sliders_) QObject::connect(s, &QSlider::valueChanged, &d, [] { GetAandPan(); });
    QObject::connect(ok, &QPushButton::clicked, &d, [&d] {
        accepted_ = true;
        d.done(1);
    });
    QObject::connect(cancel, &QPushButton::clicked, &d, [&d] { d.done(accepted_ ? 1 : 0); });
    QObject::connect(preview, &QPushButton::clicked, &d, [] { effect(false); });
    QObject::connect(open, &QPushButton::clicked, &d, [] { ChooseFile(); });
    sl::InstallContextHelp(&d, kDialogId);

    const int result = d.exec();
    dialog_ = nullptr;
    for (QSlider*& s : sliders_) s = nullptr;
    return result == 1 && accepted_;
}

}  // namespace

SONOLITH_PLUGIN_DEFINE_VERSION;

extern "C" {

SONOLITH_EXPORT const char* SLInfo() { return "ﾐｷｼﾝｸﾞ"; }

SONOLITH_EXPORT std::int32_t ExecuteFunc(PluginParamBlock* block) {
    if (!block || !qApp) return 0;
    std::memcpy(&block_, block, sizeof block_);
    const sl::BeepHandler previousBeep = sl::SetBeepHandler(&QtBeep);
    device_ = new sl::LowWave(nullptr, true);
    fileWave_ = new WaveData;
    window1_ = new WaveData;
    converted_ = false;
    mix_ = MixInfo{};

    const auto* host = static_cast<const PluginHostWindow*>(block_.mainWindow);
    QWidget* owner = host ? static_cast<QWidget*>(host->widget) : nullptr;
    std::int32_t result = 0;
    if (RunDialog(owner)) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        result = effect(true);
        QApplication::restoreOverrideCursor();
    }

    ClosePreview();
    delete window1_;
    delete fileWave_;
    delete device_;
    window1_ = fileWave_ = nullptr;
    device_ = nullptr;
    sl::SetBeepHandler(previousBeep);
    return result;
}

}  // extern "C"
