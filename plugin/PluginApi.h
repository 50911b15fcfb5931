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
 * signature a compile error.
 *
 * Version: SONOLITH_PLUGIN_API_VERSION names the version of this interface;
 * it changes only when the block or a message changes. Write
 *     SONOLITH_PLUGIN_DEFINE_VERSION;
 * once, at file scope of one source file of the plug-in: it defines the
 * exported constant SLApiVersion with the version of the header the plug-in
 * was built with (a second definition is a link error). The host refuses a
 * plug-in whose version it does not know, at registration with the reason
 * under the warning and in the list; a plug-in without SLApiVersion counts as
 * version 1.
 *
 * Processes and threads: the host probes SLInfo (and reads SLApiVersion) in a
 * child process of its own, which it ends after a few seconds; a probe that
 * crashes or hangs lists the library as unusable and harms nothing. A run is
 * different: the host loads the library into its own process and calls
 * ExecuteFunc on its user-interface thread, so a crash or an endless loop of
 * ExecuteFunc is the editor's (it keeps a recovery copy of both windows,
 * written before each run and offered at the next start). Nothing runs in
 * parallel, and ExecuteFunc may run modal dialogs. The library is unloaded
 * right after each probe or run, so nothing of the plug-in (objects, timers,
 * strings) may outlive the call.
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
 *     edited channel and selection of each record (active and mainWindow are
 *     not read). Both records are checked before either is taken: the answer
 *     is 1 when both were taken, 0 (with a beep) when neither was, and
 *     nothing of either window changed. A record is refused when its block
 *     is null, its length 0, its bits not 8/16, its channels not 1/2, its
 *     rate 0, when the host can tell that its block is not the start of a
 *     malloc() block (see "Blocks" below), when its bytes (length * channels *
 *     bits / 8) exceed the block's malloc_usable_size(), or when its block is
 *     an undo copy or the other record's block. To keep a window as it is,
 *     pass its record as ExecuteFunc received it; to exchange the windows'
 *     buffers, pass each the other's.
 * Ownership after PluginSetBuffers:
 *   - answer 1: every block of the two records is the host's, freed by it
 *     later. A block a window held before and that neither record names
 *     again is the plug-in's: free it (free()).
 *   - answer 0: the windows keep the blocks they held; every block the
 *     plug-in allocated for the records is still its own to free.
 * Blocks: a block the host takes must be exactly a pointer that malloc(),
 *     calloc() or realloc() returned (all modules share the C heap; slfunc's
 *     WaveData allocates that way: take its `data` and set it to null before
 *     the WaveData is destroyed). The host refuses what it can tell is none:
 *     null, a pointer not aligned as malloc() aligns, a pointer into the
 *     middle of a block the host holds (a window's buffer or undo copy), into
 *     static data of any loaded library or program, or into the calling
 *     thread's stack. It cannot tell a pointer into the middle of a block of
 *     the plug-in's own heap memory (malloc(n) + 32) from a block's start:
 *     the C library offers no such test, and the allocator's own bookkeeping
 *     in front of the pointer is read to measure it. Such a pointer is not
 *     refused; the editor may crash on it. Never pass one.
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
 * 1. PluginSetBuffers answers 1 when the host took both records' blocks, 0
 * when it took neither (the checks, the ownership and the blocks it cannot
 * check: see the top of this header). */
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

/* The plug-in's two entry points and its version (defined by the plug-in,
 * never by the host). */
SONOLITH_PLUGIN_EXPORT const char* SLInfo(void);
SONOLITH_PLUGIN_EXPORT int32_t ExecuteFunc(PluginParamBlock* block);
SONOLITH_PLUGIN_EXPORT extern const uint32_t SLApiVersion;

/* Defines SLApiVersion: write `SONOLITH_PLUGIN_DEFINE_VERSION;` once in the
 * plug-in, at file (or namespace) scope of one of its files. */
#ifdef __cplusplus
#define SONOLITH_PLUGIN_DEFINE_VERSION \
    extern "C" SONOLITH_PLUGIN_EXPORT const uint32_t SLApiVersion = SONOLITH_PLUGIN_API_VERSION
#else
#define SONOLITH_PLUGIN_DEFINE_VERSION SONOLITH_PLUGIN_EXPORT const uint32_t SLApiVersion = SONOLITH_PLUGIN_API_VERSION
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif
