#pragma once
/* The binary interface between Sonolith and its plug-ins (C and C++).
 *
 * A plug-in is a shared library (*.so) that defines, with C linkage and
 * default visibility, the two functions declared at the end of this header:
 *   SLInfo()        its display name, NUL-terminated UTF-8 (at most 259 bytes
 *                   are shown); a library without it is refused at
 *                   registration, one returning null shows an empty line.
 *   ExecuteFunc(b)  runs the plug-in on the two windows and returns a result
 *                   code. Without it the plug-in can be registered, and a run
 *                   does nothing.
 * Including this header in the file that defines them makes a wrong
 * signature a compile error. SONOLITH_PLUGIN_API_VERSION names the version of
 * this interface; it changes only when the block or a message changes.
 *
 * The host loads the library for one probe (SLInfo) or one run (ExecuteFunc)
 * and unloads it right after, so nothing of the plug-in (objects, timers,
 * strings) may outlive the call. Nothing runs in parallel: ExecuteFunc is
 * called on the host's user-interface thread, and it may run modal dialogs.
 *
 * The block is packed, little-endian, without padding; the sample pointer
 * and the window handle take the platform's pointer width (74 bytes with
 * 4-byte pointers, 86 with 8). It lives only for the duration of the call:
 * copy it to keep it. The sample pointers point into the host's own memory
 * (interleaved PCM as in a WAV data chunk, the layout of WaveData in
 * core/WaveData.h: 8 bits unsigned, 16 bits signed little-endian); a plug-in
 * may change those samples in place.
 *
 * factor: the window's box on the calculation bar read as a decimal number
 * (0 for text that is no number), taken as single precision and widened, so
 * 0.1 arrives as 0.100000001490116.
 *
 * Window handle: points to a PluginHostWindow. Send messages through its
 * `send` member (or slfunc's SendHostMessage); messages are synchronous and
 * valid only while ExecuteFunc runs. `widget` is the host window's QWidget*,
 * the owner for a plug-in's dialogs: a plug-in that shows Qt dialogs must
 * link the same Qt 6 major version as the host (Qt 6 Widgets).
 *
 * The messages and their answers:
 *   PluginSaveUndo (32701), lParam a PluginUndoRequest*: window 1 or 2 saves
 *     first..last (swapped when reversed, clamped to the buffer) for undo,
 *     every channel or only the edited one; window 3 saves both whole
 *     buffers. The window is then marked modified. Always answers 1.
 *   PluginSetBuffers (32702), lParam a PluginParamBlock* describing new
 *     buffers for both windows: pointer, length, rate, channels, bits,
 *     edited channel and selection of each record are taken (active and
 *     mainWindow are not read). Answers 1 when both records were taken; 0
 *     (with a beep) when it refused one or both. A record is refused when its
 *     block is null, its length 0, its bits not 8/16, its channels not 1/2,
 *     its rate 0, its bytes exceed the block's malloc_usable_size(), or its
 *     block is the other window's or an undo copy. To
 *     keep a window as it is, pass its record as ExecuteFunc received it.
 * Ownership after PluginSetBuffers: a block the host took belongs to it and
 *     is freed by it later; it must come from malloc() (all modules share the
 *     C heap; slfunc's WaveData allocates that way: take its `data` and set
 *     it to null before the WaveData is destroyed). The block a window held
 *     before is not freed by the host: the plug-in frees it (free()) once the
 *     host answered 1, unless it passed that same block back. After an answer
 *     of 0 the plug-in cannot tell which record was taken, so send only
 *     records that pass the checks above.
 *
 * Result codes of ExecuteFunc: 0 nothing changed (also after a cancel), 1
 * Window1's samples changed, 2 Window2's, 3 both, possibly in length or
 * format. Return 3 after PluginSetBuffers or any change of length: only then
 * does the host recompute both views' scales and scroll ranges; 1 or 2 only
 * redraws. Any other value counts as 0.
 */
#include <stddef.h>
#include <stdint.h>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the plug-in block is little-endian"
#endif

#define SONOLITH_PLUGIN_API_VERSION 1

#if defined(__GNUC__) || defined(__clang__)
#define SONOLITH_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define SONOLITH_PLUGIN_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#define SONOLITH_PLUGIN_ASSERT(cond, text) static_assert(cond, text)
#else
#define SONOLITH_PLUGIN_ASSERT(cond, text) _Static_assert(cond, text)
#endif

#pragma pack(push, 1)

/* One waveform window. The first five fields are WaveData's buffer fields in
 * its order and widths. */
typedef struct PluginWaveInfo {
    uint8_t* data;     /* the window's sample memory (not a copy) */
    uint32_t length;   /* frames (samples per channel) */
    uint32_t rate;     /* Hz */
    uint16_t channels; /* 1 or 2 */
    uint16_t bits;     /* 8 or 16 */
    uint32_t selStart; /* first selected frame */
    uint32_t selEnd;   /* last selected frame, inclusive; == selStart: no selection */
    double factor;     /* the window's factor from the calculation bar */
    uint16_t channel;  /* the channel the window edits, 1 or 2 */
} PluginWaveInfo;

typedef struct PluginParamBlock {
    PluginWaveInfo window1;
    PluginWaveInfo window2;
    uint16_t active;  /* 1: Window1 is the operation target, 2: Window2 */
    void* mainWindow; /* PluginHostWindow* */
} PluginParamBlock;

/* lParam of PluginSaveUndo. */
typedef struct PluginUndoRequest {
    int16_t window;      /* 1, 2, or 3 for both (whole buffers) */
    uint8_t allChannels; /* non-zero: every channel, else the edited one */
    uint32_t first;      /* frame positions, inclusive */
    uint32_t last;
} PluginUndoRequest;

#pragma pack(pop)

typedef intptr_t (*PluginSendFunc)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

/* What the window handle points to (the host may keep more after these). */
typedef struct PluginHostWindow {
    PluginSendFunc send; /* send(window, message, wParam, lParam) */
    void* widget;        /* QWidget* of the host window; owner for dialogs */
} PluginHostWindow;

/* Messages a plug-in may send while ExecuteFunc runs. PluginSaveUndo answers
 * 1. PluginSetBuffers answers 1 when the host took both records' blocks, else
 * 0. A block is taken only when it is the start of a malloc() block (as
 * WaveData's are) that holds the whole record: length * channels * bits / 8
 * bytes, at most its malloc_usable_size(); a null block is refused, and
 * memory from elsewhere (static, stack, new[], inside a block) cannot be
 * measured. A refused block is not the host's: the plug-in still owns it and
 * frees it (free()); the host frees only the blocks it took. */
enum {
    PluginSaveUndo = 32701,  /* wParam 0, lParam: PluginUndoRequest* */
    PluginSetBuffers = 32702 /* wParam 0, lParam: PluginParamBlock* (new buffers) */
};

/* Result codes of ExecuteFunc (anything else counts as 0). */
enum {
    PluginNothingChanged = 0,
    PluginWindow1Changed = 1,
    PluginWindow2Changed = 2,
    PluginBothChanged = 3 /* possibly in length or format */
};

typedef const char* (*PluginInfoFunc)(void);
typedef int32_t (*PluginExecuteFunc)(PluginParamBlock* block);

#define SONOLITH_PTR_BYTES ((size_t)sizeof(void*))
SONOLITH_PLUGIN_ASSERT(offsetof(PluginWaveInfo, data) == 0, "data");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginWaveInfo, length) == SONOLITH_PTR_BYTES, "length");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginWaveInfo, rate) == SONOLITH_PTR_BYTES + 4, "rate");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginWaveInfo, channels) == SONOLITH_PTR_BYTES + 8, "channels");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginWaveInfo, bits) == SONOLITH_PTR_BYTES + 10, "bits");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginWaveInfo, selStart) == SONOLITH_PTR_BYTES + 12, "selStart");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginWaveInfo, selEnd) == SONOLITH_PTR_BYTES + 16, "selEnd");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginWaveInfo, factor) == SONOLITH_PTR_BYTES + 20, "factor");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginWaveInfo, channel) == SONOLITH_PTR_BYTES + 28, "channel");
SONOLITH_PLUGIN_ASSERT(sizeof(PluginWaveInfo) == SONOLITH_PTR_BYTES + 30, "window record: 34 or 38 bytes");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginParamBlock, window1) == 0, "window1");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginParamBlock, window2) == SONOLITH_PTR_BYTES + 30, "window2");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginParamBlock, active) == 2 * (SONOLITH_PTR_BYTES + 30), "active");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginParamBlock, mainWindow) == 2 * (SONOLITH_PTR_BYTES + 30) + 2, "mainWindow");
SONOLITH_PLUGIN_ASSERT(sizeof(PluginParamBlock) == 3 * SONOLITH_PTR_BYTES + 62, "block: 74 or 86 bytes");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginUndoRequest, window) == 0, "window");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginUndoRequest, allChannels) == 2, "allChannels");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginUndoRequest, first) == 3, "first");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginUndoRequest, last) == 7, "last");
SONOLITH_PLUGIN_ASSERT(sizeof(PluginUndoRequest) == 11, "undo request: 11 bytes");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginHostWindow, send) == 0, "send comes first");
SONOLITH_PLUGIN_ASSERT(offsetof(PluginHostWindow, widget) == sizeof(PluginSendFunc), "widget second");

#undef SONOLITH_PLUGIN_ASSERT

/* The plug-in's two entry points (defined by the plug-in, never by the host). */
SONOLITH_PLUGIN_EXPORT const char* SLInfo(void);
SONOLITH_PLUGIN_EXPORT int32_t ExecuteFunc(PluginParamBlock* block);

#ifdef __cplusplus
} /* extern "C" */
#endif
