#pragma once
// The numbers of the internal message protocol, named once: the messages,
// the codes each carries, and the command ids (menu items, keys and tool
// buttons; also the values some operations take, such as the mouse modes).
// Plug-ins see 32701/32702 (plugin/PluginApi.h gives them to authors).
#include <cstdint>

namespace sl {

// ---- messages ----------------------------------------------------------------
constexpr std::uint32_t WM_USER = 0x400;
constexpr std::uint32_t MSG_LAYOUT = 32696;        // lay out views and separator
constexpr std::uint32_t MSG_DIALOG_APPLY = 32697;  // change/settings dialog applied
constexpr std::uint32_t MSG_PAGE_CHANGED = 32698;  // a page of a tab dialog changed
constexpr std::uint32_t MSG_FRAME_QUERY = 32699;   // answered with 1 by the frame
constexpr std::uint32_t MSG_NOTIFY = 32700;        // view/panel notifications
constexpr std::uint32_t MSG_PLUGIN_SAVE_UNDO = 32701;
constexpr std::uint32_t MSG_PLUGIN_SET_BUFFERS = 32702;

// ---- codes of WM_USER (to the main window) -------------------------------------
constexpr std::uintptr_t USER_STOP = 1;         // stop playback/recording
constexpr std::uintptr_t USER_REFRESH = 2;      // refresh CurrentDataInfo and the bars
constexpr std::uintptr_t USER_SELECTION = 100;  // selection bar typed a bound

// ---- codes of MSG_NOTIFY -----------------------------------------------------
// To the main window. A view's own number (1 or 2) is the code of "a
// select-mode press ended".
constexpr std::uintptr_t NOTIFY_WRITE_WAVEFORM = 10;  // waveform panel's write button
constexpr std::uintptr_t NOTIFY_ACTIVATE = 60;        // lParam: the view's number
constexpr std::uintptr_t NOTIFY_SEL_DRAG = 62;        // lParam: 0
constexpr std::uintptr_t NOTIFY_SEL_END = 63;         // lParam: 0
constexpr std::uintptr_t NOTIFY_POSITION = 65;        // lParam: the view's number
// To the waveform panel, from its drawing pad.
constexpr std::uintptr_t NOTIFY_PAD_KIND = 20;
// To the frame: the time under the mouse over Window1 / Window2 (lParam:
// tenths of a ms), and the status bar from CurrentDataInfo.
constexpr std::uintptr_t FRAME_TIME_WINDOW1 = 1;
constexpr std::uintptr_t FRAME_TIME_WINDOW2 = 2;
constexpr std::uintptr_t FRAME_STATUS = 3;

// ---- codes of MSG_DIALOG_APPLY -----------------------------------------------
// The change dialog sends its page number, the settings dialog 100 + page.
constexpr std::uintptr_t APPLY_FORMAT = 0;
constexpr std::uintptr_t APPLY_LENGTH = 1;
constexpr std::uintptr_t APPLY_AMPLITUDE = 2;
constexpr std::uintptr_t APPLY_NOTHING = 3;  // sent by nobody; refreshes only
constexpr std::uintptr_t APPLY_DISPLAY = 100;
constexpr std::uintptr_t APPLY_DEVICE = 101;
constexpr std::uintptr_t APPLY_DATA = 102;         // the undo levels
constexpr std::uintptr_t APPLY_NOTHING_200 = 200;  // likewise

// ---- command ids -------------------------------------------------------------
enum CommandId : int {
    // File
    CM_NEW = 24309,
    CM_OPEN = 24332,
    CM_SAVE = 24333,
    CM_SAVEAS = 24334,
    CM_SETTINGS = 55541,
    CM_EXIT = 24310,
    // Edit
    CM_UNDO = 24321,
    CM_REDO = 24322,
    CM_CUT = 55703,
    CM_COPY = 24323,
    CM_INSERT = 24324,
    CM_PASTE = 55704,
    CM_PASTE_REPEAT = 55535,
    CM_ERASE = 55650,
    CM_DELETE = 55545,
    CM_RECORD = 55544,
    CM_REVERSE = 55547,
    CM_CHANGE = 55546,
    CM_PLUGIN = 55550,
    CM_SELECT_ALL = 55701,
    // Arithmetic (and, or: no menu item)
    CM_OVERWRITE = 55558,
    CM_ADD = 55562,
    CM_AND = 55559,
    CM_OR = 55560,
    CM_MULTIPLY = 55561,
    CM_WAVELENGTH = 55563,
    // View
    CM_EDITMODE = 55570,
    CM_SELECTMODE = 55571,
    CM_CHANNEL1 = 55540,
    CM_CHANNEL2 = 55542,
    CM_WINDOW1 = 55536,
    CM_WINDOW2 = 55537,
    CM_FIT = 55604,
    CM_ZOOMOUT = 55602,
    CM_ZOOMIN = 55601,
    CM_LINK = 55548,
    CM_PLAY = 55590,
    CM_ZOOMIN1 = 55538,
    CM_ZOOMOUT1 = 55534,
    CM_FIT1 = 55530,
    CM_ZOOMIN2 = 55553,
    CM_ZOOMOUT2 = 55543,
    CM_FIT2 = 55531,
    // Bars
    CM_BAR_TOOL = 55579,
    CM_BAR_CALC = 55580,
    CM_BAR_OVERVIEW = 55707,
    CM_BAR_SELECTION = 55549,
    CM_BAR_WAVE = 55706,
    CM_WAVE_PANEL = 55581,
    // Help
    CM_HELP_CONTENTS = 2001,
    CM_HELP_ON_HELP = 2002,
    CM_ABOUT = 2009,
};

}  // namespace sl
