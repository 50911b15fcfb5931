#pragma once
// AudioTransport: the one playback / recording state of the program. The main
// window owns it (with the LowWave it drives), sends the commands, runs the
// 100 ms timer (caption, end) and the line timer (the view's play or record
// line, the recorded frames drawn as they arrive), writes the caption and
// takes the undo copy; this class opens, polls and closes the device.
//
// State table (every call is allowed in every state; the table says what it does):
//
//   call          | Idle                          | Playing              | Recording
//   --------------+-------------------------------+----------------------+---------------------
//   StartPlay     | open output, start: Playing;  | false, no change     | false, no change
//                 | device refused: beep, false,  | (stop first)         | (stop first)
//                 | stays Idle                    |                      |
//   StartRecord   | open input, start: Recording; | false, no change     | false, no change
//                 | refused: as StartPlay         |                      |
//   Tick          | false                         | true at the end of   | true at the end of
//                 |                               | the block (device    | the block
//                 |                               | still open)          |
//   Stop          | Idle (returns Idle)           | close output: Idle   | close input: Idle
//                 |                               | (returns Playing)    | (returns Recording)
//   Position      | start()                       | PosOut + start(): the| PosIn + start(): the
//                 |                               | frame being heard    | first frame not yet
//                 |                               |                      | written
//   Arrived       | false                         | false                | the frames written
//                 |                               |                      | since the last call
//
// So the shell's commands are: F9 idle -> StartPlay; F9/F10 while active ->
// Stop (then WM_USER 2); timer -> Tick, and on true Stop with refresh;
// line timer -> Position (the line), Arrived (redraw); WM_USER 1 -> Stop.
// When Stop returns Recording the caller rebuilds the recorded view's
// picture. Recording: take the undo copy of start..end in StartRecord's
// `opened` (the device is open and paused then); a refused StartRecord
// leaves the samples and the undo untouched.
//
// The buffer passed to StartPlay/StartRecord must stay valid, unresized and
// unmoved until Stop (every data change sends WM_USER 1 first). While
// recording, the frames before Position() are written and may be read; the
// others may be being written by the device's thread.
#include <cstdint>
#include <functional>
#include <string>

#include "audio/LowWave.h"

class WaveData;

namespace sl {

class AudioTransport {
public:
    enum State { Idle = 0, Playing = 1, Recording = 2 };

    explicit AudioTransport(LowWave* device /* not owned, outlives this */);
    ~AudioTransport();  // Stop

    // The range of a command: start = selStart; end = selEnd when
    // selStart != selEnd, else the last frame (length - 1). Frames, inclusive.
    static void Range(const WaveData& w, std::uint32_t selStart, std::uint32_t selEnd, std::uint32_t& start,
                      std::uint32_t& end);

    // Plays / records frames start..end (inclusive) of w in w's own format on
    // the device number given (kDefaultDevice or an index). False, with a
    // beep, when the state is not Idle, the range is not inside the buffer
    // (start > end, end >= length, no block) or the device refused; the state
    // then stays as it was.
    // StartRecord calls `opened` once the input is open but before it
    // records (the caller takes its undo copy there), never when it refused.
    bool StartPlay(WaveData& w, std::uint32_t start, std::uint32_t end, std::uint32_t outDevice);
    bool StartRecord(WaveData& w, std::uint32_t start, std::uint32_t end, std::uint32_t inDevice,
                     const std::function<void()>& opened = {});

    // One timer tick: true when the device reached the last frame of the
    // range (the caller then stops with refresh). False when idle.
    bool Tick();

    // The frame of the buffer reached: start() + the device's position, so
    // start()..end() + 1; start() when idle. Playing: the frame being heard,
    // estimated from the device's clock between its callbacks (LowWave::PosOut
    // accounts for what the device still holds), so it moves smoothly and
    // never goes back. Recording: the first frame not yet written (frames
    // start()..Position() - 1 are), which grows one device buffer at a time.
    // Cheap; the UI thread may poll it at display rate.
    std::uint32_t Position() const;

    // Recording: the frames [first, end) written since the previous call
    // (since the start for the first one); true when there are any. False,
    // with first and end untouched, when idle, playing or nothing new came.
    bool Arrived(std::uint32_t& first, std::uint32_t& end);

    // Closes the open direction and returns the state it left; always safe.
    State Stop();

    State state() const { return state_; }
    std::uint32_t start() const { return start_; }
    std::uint32_t end() const { return end_; }
    WaveData* buffer() const { return buffer_; }  // the buffer played / recorded; null when idle
    LowWave* device() const { return device_; }

    AudioTransport(const AudioTransport&) = delete;
    AudioTransport& operator=(const AudioTransport&) = delete;

private:
    bool Start(State which, WaveData& w, std::uint32_t start, std::uint32_t end, std::uint32_t deviceNumber,
               const std::function<void()>& opened);
    bool Check(const WaveData& w, std::uint32_t start, std::uint32_t end) const;

    LowWave* device_;
    State state_ = Idle;
    std::uint32_t start_ = 0;
    std::uint32_t end_ = 0;
    std::uint32_t arrived_ = 0;  // Recording: frames before this one were reported by Arrived
    WaveData* buffer_ = nullptr;
};

// The caption's suffix while active: "  Play : %dms" / "  Record : %dms" with
// frame (a buffer position) in whole milliseconds at rate (Window1's rate):
// frame * 10000 / rate tenths, times 0.1, truncated. Empty when Idle or rate 0.
std::string CaptionSuffix(AudioTransport::State state, std::uint32_t frame, std::uint32_t rate);

// A saved device number that names no device of the direction becomes
// kDefaultDevice; kDefaultDevice and numbers below the count stay.
std::uint32_t ValidDeviceOrDefault(const LowWave& device, std::uint32_t number, bool output);

}  // namespace sl
