/*
 * Makes the main window around the client view: a status bar, one tool bar and the docked bars for
 * calculation, waveform, selection and overview. The calls come in a fixed order: the constructor
 * places the window, BuildBars() makes the bars with empty contents, and SetupWindow() puts the
 * panels in, docks the bars and applies the saved visibility. After that, HandleMessage() turns
 * notifications into status texts, and ToggleBar() hides bars or docks them again. On closing, an
 * outside query decides, while CanCloseFrame() asks the views and saves the window's state. Drops
 * are reduced to local paths and handed to a handler.
 */
#include "shell/Frame.h"

#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include "dialogs/HelpWindow.h"
#include "panels/DlgArea.h"
#include "panels/DlgMulti.h"
#include "panels/DlgWave.h"
#include "panels/Wnd2.h"
#include "panels/Wnd5.h"
#include "resources/ToolIcons.h"
#include "shell/Commands.h"
#include "shell/MainWnd.h"
#include "shell/WndSep.h"
#include "view/Shared.h"
#include "view/Wnd1.h"

namespace {
// Indexed by the bar number, so the order must follow the BAR_ constants.
const char* const kBarCaption[TSDIDecFrame::BAR_COUNT] = {"ﾂｰﾙﾊﾞｰ", "演算", "波形", "選択領域", "全体表示"};

// The tool bar: 16 buttons in 8 groups (0 parts the groups).
constexpr int kToolButtons[] = {sl::CM_NEW,
                                sl::CM_OPEN,
                                sl::CM_SAVE,
                                0,
                                sl::CM_UNDO,
                                0,
                                sl::CM_EDITMODE,
                                sl::CM_SELECTMODE,
                                0,
                                sl::CM_CHANNEL1,
                                sl::CM_CHANNEL2,
                                0,
                                sl::CM_WINDOW1,
                                sl::CM_WINDOW2,
                                0,
                                sl::CM_FIT,
                                sl::CM_ZOOMOUT,
                                sl::CM_ZOOMIN,
                                0,
                                sl::CM_LINK,
                                0,
                                sl::CM_PLAY,
                                sl::CM_RECORD};
// The calculation bar's buttons.
constexpr int kCalcButtons[] = {sl::CM_OVERWRITE, sl::CM_ADD, sl::CM_MULTIPLY, sl::CM_WAVELENGTH};

QFont StatusFont() {
    QFont f(QString::fromUtf8("ＭＳ Ｐゴシック"));
    f.setPixelSize(12);
    f.setWeight(QFont::Normal);
    return f;
}

QLabel* MakeGadget(QWidget* parent, int chars) {
    auto* label = new QLabel(parent);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A minimum only, so longer text can still widen the label. With an average character of 7
    // pixels, 20 characters give 146 pixels and 4 give 34.
    label->setMinimumWidth(label->fontMetrics().averageCharWidth() * chars + 6);
    return label;
}

void AddButton(QToolBar* bar, sl::CommandTable* commands, int id) {
    QAction* a = commands->Action(id);
    if (!a) return;
    const QIcon icon = sl::ToolIcon(id);
    if (!icon.isNull()) {
        a->setIcon(icon);
        // The menu shares this action, so without this the tool button's icon would appear beside
        // the menu text too.
        a->setIconVisibleInMenu(false);
    }
    bar->addAction(a);
}
}  // namespace

TSDIDecFrame::TSDIDecFrame(TMainWnd* client, QWidget* parent) : QMainWindow(parent), client_(client) {
    setWindowTitle(QStringLiteral("Sonolith"));
    setWindowIcon(sl::AppIcon());
    setCentralWidget(client_);
    client_->SetFrame(this);
    // This size holds only when no rectangle was saved; otherwise the geometry set below replaces
    // it.
    resize(640, 400);
    placement_ = sl::ReadFrameSettings();
    if (placement_.hasRect) setGeometry(sl::PlaceFrame(placement_, sl::AvailableScreenAreas()));
    setAcceptDrops(true);
    // Replaces Qt's default options, which also allow tabs, so a bar dropped on another does not
    // end up stacked behind it.
    setDockOptions(QMainWindow::AnimatedDocks);
    // The waveform bar on the right edge takes the corners: it gets the
    // frame's full height, the top bars share the rest of the width.
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
}

TSDIDecFrame::~TSDIDecFrame() {
    // The views report to the frame: they go while it is still whole.
    delete takeCentralWidget();
    client_ = nullptr;
}

void TSDIDecFrame::BuildBars(sl::CommandTable* commands) {
    QStatusBar* status = statusBar();
    // Set before the gadgets are made: they inherit this font, and MakeGadget() measures their
    // width with it.
    status->setFont(StatusFont());
    status->setSizeGripEnabled(true);
    infoGadget_ = MakeGadget(status, 20);
    unitGadget_ = MakeGadget(status, 4);
    status->addPermanentWidget(infoGadget_);
    status->addPermanentWidget(unitGadget_);

    toolBar_ = new QToolBar(QString::fromUtf8(kBarCaption[BAR_TOOL]), this);
    toolBar_->setObjectName(QStringLiteral("tb1"));
    toolBar_->setFloatable(false);
    toolBar_->setAllowedAreas(Qt::TopToolBarArea);
    toolBar_->setIconSize(QSize(18, 18));
    // A 0 in the list only sets this flag, and the separator is drawn before the next button, so
    // the bar can neither begin nor end with one.
    bool group = false;
    for (int id : kToolButtons) {
        if (id == 0) {
            group = true;
            continue;
        }
        if (group) toolBar_->addSeparator();
        group = false;
        AddButton(toolBar_, commands, id);
    }

    for (int bar = BAR_CALC; bar < BAR_COUNT; ++bar) {
        auto* dock = new QDockWidget(QString::fromUtf8(kBarCaption[bar]), this);
        // One above the bar number: bar 2 is named "tb3".
        dock->setObjectName(QStringLiteral("tb%1").arg(bar + 1));
        // Bars stay docked; one dragged to another edge returns to its own when shown again.
        dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
        auto* content = new QWidget(dock);
        auto* layout = new QHBoxLayout(content);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(0);
        if (bar == BAR_CALC) {
            calcButtons_ = new QToolBar(content);
            calcButtons_->setIconSize(QSize(18, 18));
            for (int id : kCalcButtons) AddButton(calcButtons_, commands, id);
            // All four buttons always show; the bar never folds them behind a chevron.
            calcButtons_->setMinimumSize(calcButtons_->sizeHint());
            layout->addWidget(calcButtons_);
            layout->addSpacing(6);
        }
        // This stretch must stay the last item: SetupWindow() inserts each panel at count() - 1,
        // just in front of it.
        layout->addStretch(1);
        // Room for the caption while the bar has no panel of its own yet.
        content->setMinimumSize(bar == BAR_WAVE ? 120 : 80, 24);
        dock->setWidget(content);
        docks_[bar] = dock;
    }
}

// BuildBars() must have run, as the tool bar and docks are used here. The panels go in before the
// docks are placed, because DockTopRows() measures each dock by its size hint, which has to
// include the panel.
void TSDIDecFrame::SetupWindow() {
    if (auto* calc = docks_[BAR_CALC]) {
        auto* panel = new sl::TDlgMulti(calc->widget());
        auto* layout = static_cast<QHBoxLayout*>(calc->widget()->layout());
        // The layout holds the buttons, the 6 pixel gap and the stretch, so count() is 3 and the
        // panel lands at index 2, before the stretch.
        layout->insertWidget(layout->count() - 1, panel);
        client_->calcBar = panel;
        panel->show();
    }
    if (auto* wave = docks_[BAR_WAVE]) {
        auto* panel = new sl::TDlgWave(wave->widget());
        auto* layout = static_cast<QHBoxLayout*>(wave->widget()->layout());
        // At the top of its bar, however tall the frame is.
        layout->insertWidget(layout->count() - 1, panel, 0, Qt::AlignTop);
        client_->wavePanel = panel;
        panel->hwndMain = client_;
        // The pad shows the same edit cursor as Window1, when there is such a view.
        if (TWnd1* view = client_->Window1()) panel->Pad()->SetPadCursor(view->hCursorEdit);
        sl::InstallContextHelp(panel, sl::TDlgWave::DialogId);
        panel->show();
    }
    // The selection and overview bars: each panel before its dock's stretch.
    auto placeInDock = [this](int bar, QWidget* panel) {
        auto* layout = static_cast<QHBoxLayout*>(docks_[bar]->widget()->layout());
        layout->insertWidget(layout->count() - 1, panel);
        panel->show();
    };
    if (auto* dock = docks_[BAR_SELECTION]) {
        auto* panel = new sl::TDlgArea(client_, dock->widget());
        sl::InstallContextHelp(panel, sl::TDlgArea::DialogId);
        client_->selectionBar = panel;
        placeInDock(BAR_SELECTION, panel);
    }
    if (auto* dock = docks_[BAR_OVERVIEW]) {
        auto* edge = new QFrame(dock->widget());  // the sunken client edge
        edge->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        edge->setLineWidth(2);
        auto* inner = new QHBoxLayout(edge);
        inner->setContentsMargins(0, 0, 0, 0);
        auto* panel = new sl::TWnd5(edge);
        inner->addWidget(panel);
        panel->hwndMain = client_;
        panel->hwndFrame = this;
        client_->overviewBar = panel;
        placeInDock(BAR_OVERVIEW, edge);
        // The overview spans its whole row.
        auto* layout = static_cast<QHBoxLayout*>(dock->widget()->layout());
        // With the edge inserted the layout holds two items, and index 1 is the stretch. takeAt()
        // hands over ownership, so the item is deleted here; left in, it would compete with the
        // overview for the width.
        delete layout->takeAt(layout->count() - 1);
        layout->setStretchFactor(edge, 1);
        panel->BindView(client_->ActiveView());
    }
    addToolBar(Qt::TopToolBarArea, toolBar_);
    addDockWidget(Qt::RightDockWidgetArea, docks_[BAR_WAVE]);
    DockTopRows();
    const sl::BarVisibility shown = sl::ReadBarSettings();
    // Done after every bar has been docked, hidden ones included, so that each has a place when it
    // is shown later.
    for (int bar = 0; bar < BAR_COUNT; ++bar) BarWidget(bar)->setVisible(shown.bar[bar]);
    client_->setFocus();
}

// Rows are worked out once, from the frame's width at this moment, and bars about to be hidden
// count too. With 500 pixels available and bars of 200, 250 and 300, the second fits beside the
// first (450), while the third would need 750 and starts a new row with used = 300.
void TSDIDecFrame::DockTopRows() {
    // Like a harbour's edge: a bar that does not fit beside the previous one
    // starts a new row below it.
    const int available = width() - docks_[BAR_WAVE]->sizeHint().width();
    QDockWidget* rowLast = nullptr;
    int used = 0;
    for (int bar : {BAR_CALC, BAR_SELECTION, BAR_OVERVIEW}) {
        QDockWidget* dock = docks_[bar];
        const int w = dock->sizeHint().width();
        if (rowLast && used + w <= available) {
            splitDockWidget(rowLast, dock, Qt::Horizontal);
            used += w;
        } else {
            addDockWidget(Qt::TopDockWidgetArea, dock, Qt::Vertical);
            used = w;
        }
        rowLast = dock;
    }
}

Qt::DockWidgetArea TSDIDecFrame::BarEdge(int bar) const {
    return bar == BAR_WAVE ? Qt::RightDockWidgetArea : Qt::TopDockWidgetArea;
}

// Null for a number that is no bar, which BarVisible() and ToggleBar() rely on.
QWidget* TSDIDecFrame::BarWidget(int bar) const {
    if (bar == BAR_TOOL) return toolBar_;
    return bar > BAR_TOOL && bar < BAR_COUNT ? docks_[bar] : nullptr;
}

// Null for the tool bar as well, since that is a QToolBar and not a dock.
QDockWidget* TSDIDecFrame::Dock(int bar) const { return bar > BAR_TOOL && bar < BAR_COUNT ? docks_[bar] : nullptr; }

bool TSDIDecFrame::BarVisible(int bar) const {
    QWidget* w = BarWidget(bar);
    // isHidden() rather than isVisible(): it tells whether the bar itself was hidden, so the
    // answer is also right while the frame is not shown yet.
    return w && !w->isHidden();
}

void TSDIDecFrame::DockBar(int bar) {
    if (bar == BAR_TOOL) {
        if (toolBarArea(toolBar_) != Qt::TopToolBarArea) addToolBar(Qt::TopToolBarArea, toolBar_);
        toolBar_->show();
        return;
    }
    QDockWidget* dock = docks_[bar];
    if (!dock) return;
    dock->setFloating(false);
    // Added again only when it sits on a foreign edge; a bar already on its own edge keeps its
    // place among the rows.
    if (dockWidgetArea(dock) != BarEdge(bar)) addDockWidget(BarEdge(bar), dock);
    dock->show();
}

void TSDIDecFrame::ToggleBar(int bar) {
    QWidget* w = BarWidget(bar);
    if (!w) return;
    if (!w->isHidden())
        w->hide();
    else
        DockBar(bar);
}

// Answers 1 to the frame query, which tells the sender that it has reached a frame, and 0 to
// everything else, handled or not. The status text is skipped until BuildBars() has made the
// gadgets.
std::intptr_t TSDIDecFrame::HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (msg == sl::MSG_FRAME_QUERY) return 1;
    if (msg != sl::MSG_NOTIFY) return 0;
    if (wParam == sl::FRAME_TIME_WINDOW1 || wParam == sl::FRAME_TIME_WINDOW2) {
        // lParam counts tenths of a millisecond and the fraction is cut off: 1234 shows as 123ms.
        const int ms = int(double(lParam) * 0.1);
        // The notification code itself is printed as the window's number.
        statusBar()->showMessage(QStringLiteral("Window%1 : ").arg(wParam) + QString::asprintf("%dms", ms));
    } else if (wParam == sl::FRAME_STATUS && infoGadget_ && unitGadget_) {
        const sl::DataInfo& info = sl::CurrentDataInfo;
        // Widened to 64 bits before multiplying: 10,000,000 samples times 1000 no longer fits in
        // 32 bits. At 44100 Hz that length gives 226757 ms. A rate of 0, which could not be
        // divided by, shows 0 ms.
        const int ms = info.rate ? int(std::uint64_t(info.length) * 1000 / info.rate) : 0;
        QString text = QString::asprintf("%dms  %6.3fKHz  %dbit  ", ms, info.rate / 1000.0, int(info.bits));
        if (info.channels == 1)
            text += QStringLiteral("1ch(Monaural)");
        else if (info.channels == 2)
            text += QStringLiteral("2ch(Stereo)");
        infoGadget_->setText(text);
        unitGadget_->setText(sl::g_display.timeInMs ? QStringLiteral("ms") : QStringLiteral("Sample"));
    }
    return 0;
}

void TSDIDecFrame::ShowDeviceFailure(bool input, const std::string& reason) {
    QString text = QString::fromUtf8(input ? "録音ﾃﾞﾊﾞｲｽを開けません" : "再生ﾃﾞﾊﾞｲｽを開けません");
    if (!reason.empty()) text += QStringLiteral(": ") + QString::fromStdString(reason);
    // Shown without a timeout, so it stays until another message replaces or clears it.
    statusBar()->showMessage(text);
}

int TSDIDecFrame::FrameState() const {
    // Tested first because Qt can report a window as minimised and maximised at once; such a
    // window counts as minimised.
    if (isMinimized()) return 2;
    if (isMaximized()) return 1;
    return 0;
}

bool TSDIDecFrame::CanCloseFrame() {
    bool ok = client_->CanClose();
    // The separator's CanClose() stands first in the expression, so it is called even when the
    // client has already refused.
    if (TWndSep* sep = client_->Separator()) ok = sep->CanClose() && ok;
    sl::BarVisibility bars;
    for (int bar = 0; bar < BAR_COUNT; ++bar) bars.bar[bar] = BarVisible(bar);
    // Written whatever the answer, so a refused close saves the state too. normalGeometry() gives
    // the rectangle the frame returns to, not the maximised one.
    sl::WriteFrameSettings(FrameState(), normalGeometry(), bars);
    return ok;
}

void TSDIDecFrame::closeEvent(QCloseEvent* e) {
    // Without a query installed the frame closes unasked.
    if (closeQuery_ && !closeQuery_()) {
        e->ignore();
        return;
    }
    e->accept();
}

void TSDIDecFrame::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) {
        // One local file among the URLs is enough to accept the drag; dropEvent() leaves the
        // others out.
        for (const QUrl& url : e->mimeData()->urls()) {
            if (url.isLocalFile()) {
                e->acceptProposedAction();
                return;
            }
        }
    }
}

void TSDIDecFrame::dropEvent(QDropEvent* e) {
    // The path's own bytes: toLocalFile() goes through text, and a name that
    // is not UTF-8 would come back as another.
    std::vector<std::string> files;
    // The fully encoded path is plain ASCII, so toLatin1() loses nothing, and decoding the percent
    // signs restores the bytes: "%E9" becomes the single byte E9, valid UTF-8 or not.
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile())
            files.push_back(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
    if (files.empty()) return;
    e->acceptProposedAction();
    if (dropHandler_) dropHandler_(files);
}
