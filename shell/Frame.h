#pragma once
// TSDIDecFrame: the top-level window. Its client is the main window; around
// it the status bar (message part, format, time unit), the tool bar and the
// four dockable bars. Restores placement, display settings and devices when
// made, the bars' visibility at setup, and writes all of it at the close query.
#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "platform/Protocol.h"
#include "shell/Settings.h"

class QDockWidget;
class QLabel;
class QToolBar;
class TMainWnd;

namespace sl {
class CommandTable;
}

class TSDIDecFrame : public QMainWindow, public sl::MessageTarget {
    Q_OBJECT
public:
    // Bars, in the order of their settings sections "tb1".."tb5".
    enum Bar : int { BAR_TOOL = 0, BAR_CALC, BAR_WAVE, BAR_SELECTION, BAR_OVERVIEW, BAR_COUNT };
    // Show/hide commands of the bars, same order.
    static constexpr int kBarCommand[BAR_COUNT] = {sl::CM_BAR_TOOL, sl::CM_BAR_CALC, sl::CM_BAR_WAVE,
                                                   sl::CM_BAR_SELECTION, sl::CM_BAR_OVERVIEW};

    // Reads the frame settings (placement, display, devices, "cur"). `client`
    // becomes the central widget (owned).
    explicit TSDIDecFrame(TMainWnd* client, QWidget* parent = nullptr);
    ~TSDIDecFrame() override;

    // Status bar and the empty bars, then the tool bar from the command table.
    void BuildBars(sl::CommandTable* commands);
    // After the main window's setup: the calculation bar panel, docking and
    // the visibility from "tb1".."tb5", focus to the main window.
    void SetupWindow();

    // Message 32700 (codes 1, 2: cursor time; 3: format gadgets) and 32699.
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

    // A device that could not be opened, with the reason, in the status
    // bar's message part (a muted or headless machine never sounds the beep).
    void ShowDeviceFailure(bool input, const std::string& reason);

    // Frame close query: asks the children (main window stops audio, the
    // separator writes "div"), then writes every frame setting, whatever they
    // answered; returns their answer.
    bool CanCloseFrame();

    // Asked when the window is to close; false keeps it open.
    void SetCloseQuery(std::function<bool()> q) { closeQuery_ = std::move(q); }
    // Dropped local files (the bytes of their URLs' paths), in drop order.
    void SetDropHandler(std::function<void(const std::vector<std::string>&)> h) { dropHandler_ = std::move(h); }

    // Bars: visible (not hidden), and the toggle of the show/hide commands
    // (a bar dragged elsewhere comes back at its edge).
    bool BarVisible(int bar) const;
    void ToggleBar(int bar);
    QWidget* BarWidget(int bar) const;
    Qt::DockWidgetArea BarEdge(int bar) const;

    TMainWnd* MainWnd() const { return client_; }
    QLabel* InfoGadget() const { return infoGadget_; }
    QLabel* UnitGadget() const { return unitGadget_; }
    QToolBar* ToolBar() const { return toolBar_; }
    QDockWidget* Dock(int bar) const;  // null for BAR_TOOL
    const sl::FramePlacement& Placement() const { return placement_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void DockBar(int bar);
    // The calculation, selection and overview bars on the top edge, in rows
    // that fit beside the waveform bar.
    void DockTopRows();
    int FrameState() const;

    TMainWnd* client_;
    sl::FramePlacement placement_;
    QLabel* infoGadget_ = nullptr;
    QLabel* unitGadget_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QDockWidget* docks_[BAR_COUNT] = {};
    QToolBar* calcButtons_ = nullptr;
    std::function<bool()> closeQuery_;
    std::function<void(const std::vector<std::string>&)> dropHandler_;
};
